#!/bin/bash
# ordane reads its databases in every library format: several files of different formats in one
# run, compressed or not, read entry by entry through the sequence tracks. The samples were
# written by EMBOSS seqret, squizz and clustalw or by hand (tests/data/seqlib/README).
source "$QOR_E2E_LIB"

S="$DATA/seqlib"
gzip -c "$S/emboss_dna.embl" > dna.embl.gz
gzip -c "$S/hand_msf_tilde.msf" > tilde.msf.gz
cp "$S/squizz_prot.nbrf" prot.nbrf
cp "$S/hand_mail.fa" mail.txt
cp "$S/hand_paup_match.nex" match.nex
printf '%% entries of five files\naa2 9 -9 -9 1\ndna2 79 -8 -8 1\nprot3 63 -7 -7 1\nmail1 10 -6 -6 1\nbeta 12 -5 -5 1\n' > s.dist

CASE="five formats in one run, two of them compressed"
run ordane r1 -db dna.embl.gz -db prot.nbrf -db mail.txt -db tilde.msf.gz -db match.nex \
    -distfile s.dist -alphabet protein
expect_status 0
expect_text r1.seq '>aa2\nMKVLAAGIV\n>dna2 SV 1; linear; unassigned DNA; STD; UNC; 79 BP.\nACGTTCGTACGTTTGACCATGACGTAGCTAGCTAGCATCGACTAGCTAGCATCAGCTAGCATCGACTAGCATGCATCGA\n>prot3\nMKVIAAGLVGLLLAQPAMAEELKKTWDRSHYPLIEFNCSAWYRELPKDHGITCVEMKRSWNTY\n>mail1 from a mail\nACGTACGTAA\n>beta\nACTTACGGTTAA\n'
expect_grep out.txt 'Found 13 sequences in 5 files; selected 13 sequences'

CASE="every interleaved alignment, entries by number"
for f in clustalw_prot.phylip clustalw_prot.gcg clustalw_prot.nexus emboss_prot.msf; do
    gzip -c "$S/$f" > "$f.gz"
done
printf 'prot2 1 -2 -2 1\nprot1 1 -1 -1 1\n' > p.dist
for f in clustalw_prot.phylip.gz clustalw_prot.gcg.gz clustalw_prot.nexus.gz "$S/clustalw_prot.pir"; do
    run ordane r2 -db "$f" -distfile p.dist -alphabet protein
    expect_status 0
    expect_text r2.seq '>prot2\nMKVLTAGIVGLAQPAMAEELRKTWDRSGHYPLIEKQFENCSTWYRELPKDHGITCVEMKRSWAPLEQ\n>prot1\nMKVLAAGIVGLLLAQPAMAEELKKTWDRSGHYPLIEKQFNCSTWYRELPKDHGITCVEMKRSWAPLEQNTY\n'
    expect_grep out.txt 'Found 3 sequences in 1 file'
done

CASE="the alphabet guessed from a DNA NBRF file"
cp "$S/emboss_dna.nbrf" dna.nbrf
printf 'dna1 79 -1 -1 1\n' > d.dist
run ordane r3 -db dna.nbrf -distfile d.dist
expect_status 0
expect_text r3.seq '>dna1\nACGTACGTACGTTTGACCATGACGTAGCTAGCTAGCATCGACTAGCTAGCATCAGCTAGCATCGACTAGCATGCATCGA\n'

CASE="a file of no known format gives no entries and the library's message"
printf 'Jujube juice\n' > odd.txt
run ordane r4 -db odd.txt -db prot.nbrf -distfile p.dist -alphabet protein
expect_status 0
expect_grep err.txt 'SeqLib (file odd.txt): Error: this format is unknown to me.'
expect_grep out.txt 'Found 3 sequences in 2 files'

CASE="a GenBank entry that is not in the file is reported"
printf 'LOCUS       g1\nORIGIN\n 1 mkv\n//\nrubbish\n' > junk.gb
printf 'g1 1 -1 -1 1\n' > g.dist
run ordane r6 -db junk.gb -distfile g.dist -alphabet protein
expect_status 0
expect_text r6.seq '>g1\nMKV\n'
expect_grep err.txt 'SeqLib (file junk.gb): Specified item not in file.'

CASE="a row past ntax is reported once when the alphabet is guessed from the file"
printf '#NEXUS\nbegin data;\ndimensions ntax=1 nchar=4;\nmatrix\na ACGT\nb TTGG\n;\nend;\n' > past.nex
run ordane r7 -db past.nex -distfile d.dist
expect_status 0
grep -F 'SeqLib' err.txt > seqlib.txt
expect_text seqlib.txt 'SeqLib (file past.nex): row "b" at line 6 is past the 1 rows of the header (ntax); dropped\n'

CASE="classic Mac line ends (a carriage return alone): FASTA, GenBank compressed, Phylip, scores"
printf '>x1 one\rACGTACGTAC\r>x2 two\rACGTACGTAA\r' > cr.fa
printf 'LOCUS       g1\rORIGIN\r        1 acgtacgt\r//\r' | gzip -c > cr.gb.gz
printf '2 8\rp1        ACGTACGT\rp2        ACGTTCGT\r' > cr.phy
printf 'x2 1 -1 -1 1\rg1 1 -2 -2 1\rp2 1 -3 -3 1\r' > cr.dist
run ordane r8 -db cr.fa -db cr.gb.gz -db cr.phy -distfile cr.dist
expect_status 0
expect_text r8.seq '>x2 two\nACGTACGTAA\n>g1\nACGTACGT\n>p2\nACGTTCGT\n'
expect_grep out.txt 'Found 5 sequences in 3 files; selected 5 sequences'

# Shapes of files that the FASTA programs and phylogenetics packages ship (written by hand):
# FASTA comment lines before the entries and after a head (one holding '>'), a sequential NEXUS
# matrix with a match character, GCG name lines after blanks or '>>'.
printf ';\n; codon alignment, one entry a codon\n;\n>aaa-K-Lys\nAAA\n>aac-N-Asn\nAAC\n' > c.fa
gzip -c c.fa > cz.fa.gz
printf '>LEGACY  30 bp\n;\n; a comment, as FASTA allows; a > inside\n;\nATGAAAATGAATAAAAGTC\n' > l.fa
printf '#NEXUS\nbegin data;\n dimensions ntax=2 nchar=8;\n format datatype=protein matchchar=. gap=-;\n matrix\n Rhea   VKYPNTNE\n Struthio ..F...-E\n ;\nend;\n' > m.nex
printf '   seqA  Length: 10  Check: 1234  ..\n\n       1  ACGTACGTAC\n' > g.gcg
printf '>>mgtt2_x  Length: 4  Check: 1234  ..\n\n       1  ACGT\n' > g2.gcg
# Line ends "\r\r\n" (a CRLF file converted to CRLF again): one line end each.
printf '>P1;CCHU\r\r\ncytochrome c - human\r\r\nMGDVEKGK*\r\r\n' > rr.pir
printf ' 2 8\r\r\np1        ACGTACGT\r\r\np2        ACGTTCGT\r\r\n' > rr.phy
printf '; ### from DNA Strider ;-)\r\r\n; DNA sequence  pBR322, 8 bases, 1 checksum.\r\r\n;\r\r\nACGTACGT\r\r\n//\r\r\n' > rr.str
# NEXUS rows without names (NOLABELS) and keywords that stand only in a title, a link, a word or
# a quoted name; NOLABELS names from the TAXA block the matrix links to; a GenBank name that begins
# before column 12; EMBL residues after a bare SQ or SQ and a tab.
printf '#NEXUS\nbegin taxa;\n dimensions ntax=2;\n taxlabels Node1 Node2;\nend;\nbegin characters;\n dimensions nchar=8;\n format datatype=dna missing=? nolabels;\nmatrix\n ACGTACGT\n ??GTTCGT\n;\nend;\n' > nl.nex
printf "#NEXUS\nbegin taxa;\n title Interleaved;\n dimensions ntax=2;\n taxlabels 'matrix a' interleaved_b;\nend;\nbegin characters;\n title DnaCharacterMatrix1;\n link taxa = Interleaved;\n dimensions nchar=4;\n charstatelabels 1 'interleaved site';\n matrix\n'matrix a' AC\nGT\ninterleaved_b TTGG\n;\nend;\n" > w.nex
printf "#NEXUS\nBEGIN TAXA; TITLE 'First'; DIMENSIONS NTAX=2; TAXLABELS x1 x2; END;\nBEGIN TAXA; TITLE second; DIMENSIONS NTAX=2; TAXLABELS t1 t2; END;\nBEGIN CHARACTERS; LINK TAXA=first; DIMENSIONS NCHAR=4; FORMAT DATATYPE=DNA NOLABELS;\nMATRIX\nACGT\nACGA\n;\nEND;\n" > ln.nex
printf '#NEXUS\nbegin data;\n dimensions ntax=2 nchar=8;\n charstatelabels 1 teeth_interleaving / absent present;\n matrix\n a ACGT\nACGT\n b TTGG\nTTGG\n;\nend;\n' > cl.nex
printf 'ID   e1\nSQ\tSequence 4 BP;\n     acgt 4\n//\n' > sqt.embl
printf 'LOCUS      Random140\nORIGIN\n        1 acgtac\n//\n' > l.gb
printf 'ID   e1\nXX\nSQ\n     acgtacgt 8\n//\nID   e2\nSQ \n     ttgg 4\n//\n' > sq.embl
while read -r f ids want; do
    CASE="$f"
    printf '%s 1 -1 -1\n' ${ids//,/ } > one.dist
    run ordane r8 -db "$f" -distfile one.dist
    expect_status 0
    expect_text r8.seq "$want"
done <<'TABLE'
c.fa aaa-K-Lys,aac-N-Asn >aaa-K-Lys\nAAA\n>aac-N-Asn\nAAC\n
cz.fa.gz aaa-K-Lys,aac-N-Asn >aaa-K-Lys\nAAA\n>aac-N-Asn\nAAC\n
l.fa LEGACY >LEGACY 30 bp\nATGAAAATGAATAAAAGTC\n
m.nex Rhea,Struthio >Rhea\nVKYPNTNE\n>Struthio\nVKFPNTE\n
g.gcg seqA >seqA\nACGTACGTAC\n
g2.gcg mgtt2_x >mgtt2_x\nACGT\n
rr.pir CCHU >CCHU\nMGDVEKGK\n
rr.phy p1,p2 >p1\nACGTACGT\n>p2\nACGTTCGT\n
rr.str pBR322 >pBR322 8 bases, 1 checksum.\nACGTACGT\n
nl.nex Node1,Node2 >Node1\nACGTACGT\n>Node2\nNNGTTCGT\n
w.nex matrix,interleaved_b >matrix a\nACGT\n>interleaved_b\nTTGG\n
l.gb Random140 >Random140\nACGTAC\n
sq.embl e1,e2 >e1\nACGTACGT\n>e2\nTTGG\n
ln.nex x1,x2 >x1\nACGT\n>x2\nACGA\n
cl.nex a,b >a\nACGTACGT\n>b\nTTGGTTGG\n
sqt.embl e1 >e1\nACGT\n
TABLE

CASE="relaxed Phylip: names longer than ten columns end at their first blank"
printf '3 24\nNymphaeales_Cabomba ATGACCAACATTCGAAAGACCCAC\nAustrobaileyales_Schisandra ATGACCAACATTCGAAAGACCCAT\nSeq3 ATGACCAACATTCGAAAGACCCAG\n' > r.phy
printf 'Nymphaeales_Cabomba 1 -1 -1\nAustrobaileyales_Schisandra 1 -1 -1\nSeq3 1 -1 -1\n' > r.dist
run ordane r8 -db r.phy -distfile r.dist -alphabet dna
expect_status 0
expect_text r8.seq '>Nymphaeales_Cabomba\nATGACCAACATTCGAAAGACCCAC\n>Austrobaileyales_Schisandra\nATGACCAACATTCGAAAGACCCAT\n>Seq3\nATGACCAACATTCGAAAGACCCAG\n'

CASE="a user tree after Phylip data, with the alphabet guessed and given"
printf '  2 10\nHBB_HUMAN ACGTACGTAC\nHBB_HORSE ACGTACGTAA\n(HBB_HUMAN,HBB_HORSE);\n' > t.phy
printf 'HBB_HUMAN 1 -1 -1\nHBB_HORSE 1 -1 -1\n' > t.dist
for alphabet in "" "-alphabet dna"; do
    run ordane r9 -db t.phy -distfile t.dist $alphabet
    expect_status 0
    expect_text r9.seq '>HBB_HUMAN\nACGTACGTAC\n>HBB_HORSE\nACGTACGTAA\n'
    expect_grep err.txt 'SeqLib (file t.phy): the text from line 4 on follows the last data set'
done

CASE="PHYLIP 3 option lines passed over, or the file refused"
printf '2 10 C\nC  2  0.5  1\nCategories  1122112211\nseqA      ACGTACGTAC\nseqB      ACGTTCGTAC\n' > oc.phy
printf 'seqA 1 -1 -1\nseqB 1 -1 -1\n' > o.dist
run ordane r10 -db oc.phy -distfile o.dist
expect_status 0
expect_text r10.seq '>seqA\nACGTACGTAC\n>seqB\nACGTTCGTAC\n'
printf '2 10 W\nWeights   11111\nseqA      ACGTACGTAC\nseqB      ACGTTCGTAC\n' > ow.phy
for alphabet in "" "-alphabet dna"; do  # refused by the guess of the kind, or by the reading
    run ordane r11 -db ow.phy -distfile o.dist $alphabet
    expect_status 1
    expect_grep err.txt 'Error: Phylip file ow.phy: line 1 "2 10 W" gives options, and the option lines from line 2 do not give 10 characters, one a site; the file is not read'
done

CASE="Clustal, Stockholm and FASTQ files are refused, the alphabet guessed or given"
cp "$S/clustalw_prot.clustal" c.aln
cp "$S/hand_stockholm.sto" s.sto
cp "$S/hand_fastq.fq" q.fq
while read -r f what; do
    for alphabet in "" "-alphabet protein"; do
        run ordane r12 -db prot.nbrf -db "$f" -distfile p.dist $alphabet
        expect_status 1
        expect_grep err.txt "Error: $f is $what, which is not read; convert it to FASTA or MSF first"
    done
done <<'TABLE'
c.aln a Clustal alignment
s.sto a Stockholm alignment
q.fq a FASTQ file
TABLE

finish
