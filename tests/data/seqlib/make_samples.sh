#!/bin/sh
# Remakes the samples written by other tools from dna.fa and prot.fa (see README).
set -e
cd "$(dirname "$0")"
for f in genbank embl gcg nbrf codata fitch ig strider msf phylip phylip3 nexus nexusnon; do
    seqret -auto -sequence dna.fa -osformat2 $f -outseq emboss_dna.$f
done
for f in gcg msf ig; do seqret -auto -sequence prot.fa -osformat2 $f -outseq emboss_prot.$f; done
seqret -auto -sequence prot.fa -osformat2 nbrf -outseq emboss_prot.nbrf
seqret -auto -sequence 'dna.fa:dna1' -osformat2 plain -outseq emboss_dna1.plain
for f in EMBL GENBANK NBRF CODATA IG MSF PHYLIPI PHYLIPS NEXUS; do
    squizz -c $f dna.fa > squizz_dna.$(echo $f | tr A-Z a-z)
done
squizz -c NBRF prot.fa > squizz_prot.nbrf
seqret -auto -sequence 'dna.fa:dna1' -osformat2 fasta -outseq dna1.fa
squizz -c GCG dna1.fa > squizz_dna1.gcg || true
squizz -c RAW dna1.fa > squizz_dna1.raw || true
rm -f dna1.fa
for f in GCG PHYLIP PIR NEXUS CLUSTAL; do
    clustalw -infile=prot.fa -align -output=$f -outfile=clustalw_prot.$(echo $f | tr A-Z a-z) >/dev/null
done
clustalw -infile=ragged.fa -align -outorder=input -output=PHYLIP \
    -outfile=clustalw_ragged.phylip >/dev/null
rm -f prot.dnd ragged.dnd

# Entries in the shape the databases release them: what seqret reads from each, one line per entry
# (ID, then the residues in capitals without gaps), in file order.
for f in release_*; do
    case $f in *.seqret) continue ;; esac
    seqret -auto -sequence "$f" -osformat2 fasta -outseq stdout |
        awk '/^>/ { if (id != "") print id, s; id = substr($1, 2); s = ""; next }
             { gsub(/-/, ""); s = s toupper($0) } END { if (id != "") print id, s }' > "$f.seqret"
done

# dna.fa compressed, under names its decompressor is not chosen by.
bzip2 -c dna.fa > dna.fa.bz2
xz -c dna.fa > dna.fa.xz
zstd -qc dna.fa > dna.fa.zst
pzstd -qc dna.fa > dna_pzstd.fa.zst
lz4 -qc dna.fa > dna.fa.lz4
compress -c dna.fa > dna.fa.z
gzip -nc dna.fa > dna_gzip.fa
gzip -nc dna.fa | gzip -nc > dna_twice.fa.gz
