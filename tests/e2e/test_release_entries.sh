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

finish
