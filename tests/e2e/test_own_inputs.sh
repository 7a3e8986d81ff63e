#!/bin/bash
# An output of a run never replaces a file the run reads (a database, an alignment, a score,
# model, parameter or background file), by whatever path it is reached: the run ends with status
# 1 and one message naming the file, before anything is replaced; the input stays byte for byte,
# no file of a set is written and no temporary is left. A device read and written is no input.
# The run's files are named by its parameters: it ends at start-up, before it reads a score file,
# a database or a model.
source "$QOR_E2E_LIB"

cp "$DATA/ordane_db1.fa" db.fa && cp "$DATA/plenmod_plain.mod" m.mod && cp "$DATA/qor2psi_mid.mod" q.mod
cp "$DATA/ordane_align_nodots.a2m" al.a2m && cp "$DATA/alphabet_back_dna.txt" back.txt
printf 'f1 10 1 0\nf2 10 2 0\nf3 10 6 0\n' > fam.dist
printf 'd1 10 4 0\nd2 10 5 0\nd3 10 7 0\n' > db.dist
printf 'nothere 10 -1 -1\n' > none.dist
gzip -c m.mod > m.gz
chmod 755 .  # the unprivileged user of as_other_user reaches w/

# as_other_user PROGRAM ARGS...: runs as run does, as an unprivileged user when the tests run as
# root (a read-only folder does not stop root).
as_other_user() {
    [ "$(id -u)" = 0 ] || { run "$@"; return; }
    setpriv --reuid=65534 --regid=65534 --clear-groups "$BIN/$1" "${@:2}" >out.txt 2>err.txt
    STATUS=$?
}

# case|set-up (in a fresh folder)|program and arguments|status|the file named (status 1)|the
# input that must stay as it was|files that must not be written
while IFS='|' read -r name setup args status named input absent; do
    CASE=$name
    rm -rf w && mkdir w && cd w || exit 1
    eval "$setup"
    cp "$input" ../kept
    case $args in as_other_user*) eval "$args" ;; *) eval "run $args" ;; esac
    expect_status "$status"
    if [ "$status" = 1 ]; then
        CHECKS=$((CHECKS + 1))
        [ "$(grep -c '^Error' err.txt)" = 1 ] && [ "$(tail -n 1 err.txt)" = "Error: $named is both read and written by this run; give the run another name" ] ||
            fail "$CASE: message: $(tail -n 2 err.txt)"
        CHECKS=$((CHECKS + 1))
        ! grep -q -e '^Reading scores' -e 'Reading initial model' -e '^Found' err.txt out.txt ||
            fail "$CASE: inputs read before the refusal"
    fi
    expect_same "$input" ../kept
    for f in $absent; do CHECKS=$((CHECKS + 1)); [ ! -e "$f" ] || fail "$CASE: $f written"; done
    CHECKS=$((CHECKS + 1)); [ -z "$(find . -name '.*.??????')" ] || fail "$CASE: temporary left"
    cd .. || exit 1
done <<'EOF'
ordane: the database|cp ../db.fa o.seq|ordane o -db o.seq -distfile ../fam.dist|1|o.seq|o.seq|
ordane: the database as ./, none selected|cp ../db.fa o.seq|ordane o -db ./o.seq -distfile ../none.dist|1|o.seq|o.seq|
ordane: the second track of a comma-joined database|cp ../db.fa o.seq|ordane o -db ../db.fa,o.seq -distfile ../fam.dist -alphabet protein,protein|1|o.seq|o.seq|
ordane: the second track of a comma-joined guide|cp ../db.fa o.seq|ordane o -db ../db.fa,../db.fa -dbguide ../db.fa,o.seq -distfile ../fam.dist -alphabet protein,protein|1|o.seq|o.seq|
ordane: a hard link to the database|cp ../db.fa d.fa; ln d.fa o.seq|ordane o -db d.fa -distfile ../fam.dist|1|o.seq|d.fa|
ordane: a symbolic link to the database|cp ../db.fa d.fa; ln -s d.fa o.seq|ordane o -db d.fa -distfile ../fam.dist|1|o.seq|d.fa|
ordane: d.fa read as d.fa.gz|gzip -c ../db.fa > d.fa.gz; ln -s d.fa.gz o.seq|ordane o -db d.fa -distfile ../fam.dist|1|o.seq|d.fa.gz|
ordane: a link to the database, in a folder that takes no temporary (written directly)|mkdir ro; cp ../db.fa ro/d.fa; chmod 666 ro/d.fa; chmod 555 ro; ln -s ro/d.fa o.seq|as_other_user ordane o -db ro/d.fa -distfile ../fam.dist|1|o.seq|ro/d.fa|
ordane: the alignment as dir/..|mkdir d; cp ../al.a2m o.a2m|ordane o -alignfile d/../o.a2m -distfile ../none.dist|1|o.a2m|o.a2m|
ordane: the score file|cp ../fam.dist o.seq|ordane o -db ../db.fa -distfile o.seq|1|o.seq|o.seq|
plenmod: the model|cp ../m.mod p.mod|plenmod p -model_file p.mod|1|p.mod|p.mod|
plenmod: a compressed model, a hard link|cp ../m.gz m.gz; ln m.gz p.mod|plenmod p -model_file m.gz|1|p.mod|m.gz|
qor2psi: the model as the second file of the set|cp ../q.mod q.cks|qor2psi q -model_file q.cks|1|q.cks|q.cks|q.ckp
trellan3: the score file|cp ../fam.dist f.dat|trellan3 f -distfile f.dat -distfile2 ../db.dist|1|f.dat|f.dat|
trellan3: a parameter file|printf 'plotcolumn 1\n' > f.dat|trellan3 f -distfile ../fam.dist -distfile2 ../db.dist -i f.dat|1|f.dat|f.dat|
trellan3: a background file|cp ../back.txt f.dat|trellan3 f -distfile ../fam.dist -distfile2 ../db.dist -alphbackfile f.dat|1|f.dat|f.dat|
trellan: the second score file as a data file|cp ../db.dist t2.data|trellan t -distfile ../fam.dist -distfile2 t2.data -plotps 0|1|t2.data|t2.data|t1.data t.plt
trellan: the first score file as the plot, which gnuplot writes after the others|cp ../fam.dist t.ps|trellan t -distfile t.ps -distfile2 ../db.dist|1|t.ps|t.ps|t1.data t2.data t.plt
trellan3: /dev/null read and written is no input|ln -s /dev/null f.dat|trellan3 f -distfile ../fam.dist -distfile2 ../db.dist -i /dev/null|0||f.dat|
EOF

finish
