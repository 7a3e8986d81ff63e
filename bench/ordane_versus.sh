#!/bin/bash
# Times two builds of ordane side by side on the same data, in alternation, and prints the ratio
# of their best times: for checking that a change keeps ordane's speed. The data are those of
# ordane_bench.sh (a FASTA database of about 1 GB and a score file naming 10% of its entries) and
# of seqlib_bench.sh (EMBL entries, and the same as FASTA), made once in the work folder.
#
# Usage: bench/ordane_versus.sh old-build-dir new-build-dir [work-dir]
# Environment: RUNS (alternated runs of each build; default 5).
set -eu
OLD=$(cd "$1" && pwd)/ordane
NEW=$(cd "$2" && pwd)/ordane
WORK=${3:-/tmp/ordane_versus}
RUNS=${RUNS:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
for p in "$OLD" "$NEW"; do [ -x "$p" ] || { echo "no ordane program: $p" >&2; exit 1; }; done
mkdir -p "$WORK/big" "$WORK/lib"
[ -s "$WORK/big/db.fa" ] || RUNS=1 "$HERE/ordane_bench.sh" "$2" "$WORK/big" > /dev/null
[ -s "$WORK/lib/db.embl" ] || RUNS=1 "$HERE/seqlib_bench.sh" "$2" "$WORK/lib" > /dev/null

# seconds PROGRAM ARGS...: the wall seconds of one run.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

# versus NAME DIR ARGS...: the best of RUNS alternated runs of each build, and their ratio.
versus() {
    local name=$1 dir=$2 best_old=999999 best_new=999999 t
    shift 2
    cd "$dir"
    for _ in $(seq "$RUNS"); do
        t=$(seconds "$OLD" versus "$@")
        best_old=$(awk -v a="$t" -v b="$best_old" 'BEGIN { print (a < b ? a : b) }')
        t=$(seconds "$NEW" versus "$@")
        best_new=$(awk -v a="$t" -v b="$best_new" 'BEGIN { print (a < b ? a : b) }')
    done
    awk -v n="$name" -v o="$best_old" -v w="$best_new" \
        'BEGIN { printf "%-24s old %6.3f s   new %6.3f s   new/old %.2f\n", n, o, w, w / o }'
}

cat "$WORK/big/db.fa" "$WORK/lib/db.embl" "$WORK/lib/db.fa" > /dev/null  # warm the page cache
versus "FASTA, 1 GB" "$WORK/big" -db db.fa -distfile sel.dist -alphabet protein
versus "EMBL" "$WORK/lib" -db db.embl -distfile sel.dist -alphabet dna
versus "FASTA of the EMBL entries" "$WORK/lib" -db db.fa -distfile sel.dist -alphabet dna
