#!/bin/bash
# ordane reads entries in the shape the databases release them (tests/data/seqlib/release_*, by
# hand): URLs and "//" inside head lines, comments and feature notes, several entries a file, an
# entry without a sequence among good ones. Each file must give what EMBOSS seqret reads from it
# (release_*.seqret, made by make_samples.sh): the same IDs and residues, in file order. An NBRF
# title that begins with a digit and the annotation of a PIR entry are no residues.
source "$QOR_E2E_LIB"

S="$DATA/seqlib"

# entries FILE: one line per entry of a FASTA file, its ID and its residues in capitals.
entries() {
    awk '/^>/ { if (id != "") print id, s; id = substr($1, 2); s = ""; next }
         { gsub(/-/, ""); s = s toupper($0) } END { if (id != "") print id, s }' "$1"
}

for f in release_sprot.txt release_genbank.gb release_embl.embl release_codata.pir \
         release_url.msf release_pir.nbrf; do
    CASE="$f as seqret reads it"
    awk '{ print $1, 1, -1, -1 }' "$S/$f.seqret" > all.dist
    run ordane r -db "$S/$f" -distfile all.dist
    expect_status 0
    entries r.seq > got.txt
    expect_same got.txt "$S/$f.seqret"
done

CASE="text after the last Phylip data set is said once and not read"
printf ' 2 4\nseqA      ACGT\nseqB      GGTT\n\n 2 4\nseqC      TTTT\nseqD      CCCC\nend of the sets\n' > tail.phy
printf 'seqD 1 -1 -1\nseqA 1 -1 -1\n' > tail.dist
run ordane r -db tail.phy -distfile tail.dist
expect_status 0
expect_text r.seq '>seqD\nCCCC\n>seqA\nACGT\n'
grep -F SeqLib err.txt > said.txt
expect_text said.txt 'SeqLib (file tail.phy): the text from line 8 on follows the last data set but begins no further one (a header of its two counts); not read\n'

CASE="Phylip rows that fit their header in neither layout are said once"
printf '3 12\nA1        ACGTACGTAC\nA2        ACGTACGTAG\nA3        ACGTACGTAT\n' > short.phy
run ordane r -db short.phy -distfile tail.dist
expect_status 0
grep -F SeqLib err.txt > said.txt
expect_text said.txt 'SeqLib (file short.phy): the rows do not match the counts of their header (rows, or characters in a row) in either layout; read as they stand\n'

finish
