#!/bin/bash
# The user database is read only by a run that writes the user name (the header of plenmod's
# model file): ordane and trellan3 write none and open neither /etc/nsswitch.conf nor /etc/passwd
# (traced by strace).
source "$QOR_E2E_LIB"

command -v strace >/dev/null 2>&1 || skip "strace is not installed"
strace -o /dev/null true 2>/dev/null || skip "strace cannot trace processes here"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"  # the leak check cannot run under strace

printf '>a\nACDE\n>b\nFGHI\n' > db.fa
printf 'a 4 1 0\nb 4 2 0\n' > fam.dist
printf 'c 4 3 0\nd 4 4 0\n' > db.dist

# program and arguments|whether the user database is read
while IFS='|' read -r args reads; do
    CASE="$args"
    # shellcheck disable=SC2086
    strace -f -o trace.txt -e trace=open,openat "$BIN"/$args >/dev/null 2>err.txt
    STATUS=$?
    expect_status 0
    n=$(grep -cE '"/etc/(passwd|nsswitch\.conf)"' trace.txt)
    CHECKS=$((CHECKS + 1))
    if [ "$reads" = yes ]; then
        [ "$n" -gt 0 ] || fail "$CASE: the user database was not read"
    else
        [ "$n" = 0 ] || fail "$CASE: the user database was read: $(grep -E 'passwd|nsswitch' trace.txt)"
    fi
done <<EOF
ordane o -db db.fa -distfile fam.dist|no
trellan3 t -distfile fam.dist -distfile2 db.dist|no
plenmod p -model_file $DATA/plenmod_plain.mod|yes
EOF

finish
