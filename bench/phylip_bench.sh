#!/bin/bash
# Benchmark of the Phylip reader: writes about 50 MB of DNA alignment rows as an interleaved Phylip
# file, as a sequential one and as FASTA (the same entries each time), and a score file naming 10%
# of the rows; times ordane on each and prints the ratios of the Phylip times to the FASTA one.
# Target: both Phylip layouts within 2.5 times the FASTA time.
#
# Usage: bench/phylip_bench.sh [build-dir] [work-dir]
#   build-dir  directory holding the ordane program (default: build)
#   work-dir   where the data files are written (default: a new directory under /tmp)
# Environment: ROWS (default 500), LEN (characters per row, default 100000),
# RUNS (runs of each; the best time is reported; default 7: the times of a shared machine vary).
set -eu
BUILD=${1:-build}
WORK=${2:-$(mktemp -d /tmp/phylip_bench.XXXXXX)}
ROWS=${ROWS:-500}
LEN=${LEN:-100000}
RUNS=${RUNS:-7}
ORDANE=$(cd "$BUILD" && pwd)/ordane
[ -x "$ORDANE" ] || { echo "no ordane program in $BUILD" >&2; exit 1; }
mkdir -p "$WORK"
cd "$WORK"

if [ ! -s inter.phy ] || [ ! -s seq.phy ] || [ ! -s rows.fa ] || [ ! -s sel.dist ]; then
    echo "Writing $ROWS rows of $LEN characters to $WORK (interleaved, sequential, FASTA) ..."
    python3 - "$ROWS" "$LEN" <<'PY'
import random, sys
rows, length = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(2027)
pool = ["".join(rng.choice("ACGT-") for _ in range(10)) for _ in range(4096)]
names = ["taxon%05d" % i for i in range(rows)]
seqs = ["".join(pool[rng.getrandbits(12)] for _ in range((length + 9) // 10))[:length]
        for _ in range(rows)]
WIDTH = 60  # characters a line, in blocks of ten as the phylogenetics programs write them

def blocks(text):
    return " ".join(text[k:k + 10] for k in range(0, len(text), 10))

with open("inter.phy", "w") as f:
    f.write(" %d %d\n" % (rows, length))
    for p in range(0, length, WIDTH):
        f.write("".join("%-10s%s\n" % (names[i] if p == 0 else "", blocks(seqs[i][p:p + WIDTH]))
                        for i in range(rows)))
        f.write("\n")
with open("seq.phy", "w") as f:
    f.write(" %d %d\n" % (rows, length))
    for i in range(rows):
        f.write("%-10s%s\n" % (names[i], "\n".join(blocks(seqs[i][p:p + WIDTH])
                                                     for p in range(0, length, WIDTH))))
with open("rows.fa", "w") as f:
    for i in range(rows):
        f.write(">%s\n%s\n" % (names[i], "\n".join(seqs[i][p:p + WIDTH]
                                                  for p in range(0, length, WIDTH))))
chosen = rng.sample(names, max(1, rows // 10))
with open("sel.dist", "w") as d:
    d.write("% score file naming 10% of the rows\n")
    for ident in chosen:
        d.write("%s %d -1.0 -1.0\n" % (ident, length))
PY
fi
echo "Interleaved: $(du -m inter.phy | cut -f1) MB, sequential: $(du -m seq.phy | cut -f1) MB," \
     "FASTA: $(du -m rows.fa | cut -f1) MB"

# best_time COMMAND...: the best wall-clock time in seconds of RUNS runs.
best_time() {
    local best="" t start end
    for _ in $(seq "$RUNS"); do
        start=$(date +%s.%N)
        "$@" > /dev/null 2>&1
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}

cat inter.phy seq.phy rows.fa > /dev/null  # warm the page cache alike for all three
T_INTER=$(best_time "$ORDANE" bench_inter -db inter.phy -distfile sel.dist -alphabet DNA)
T_SEQ=$(best_time "$ORDANE" bench_seq -db seq.phy -distfile sel.dist -alphabet DNA)
T_FASTA=$(best_time "$ORDANE" bench_fasta -db rows.fa -distfile sel.dist -alphabet DNA)
status=0
for layout in inter seq; do
    cmp -s bench_$layout.seq bench_fasta.seq ||
        { echo "ordane gave different entries for $layout Phylip and FASTA (or failed)"; status=1; }
done
printf 'ordane on interleaved Phylip: %8.2f s\n' "$T_INTER"
printf 'ordane on sequential Phylip:  %8.2f s\n' "$T_SEQ"
printf 'ordane on FASTA:              %8.2f s\n' "$T_FASTA"
printf 'interleaved / FASTA:          %8.2f  (target: at most 2.5)\n' \
    "$(echo "$T_INTER / $T_FASTA" | bc -l)"
printf 'sequential / FASTA:           %8.2f  (target: at most 2.5)\n' \
    "$(echo "$T_SEQ / $T_FASTA" | bc -l)"
for t in "$T_INTER" "$T_SEQ"; do
    [ "$(echo "$t > 2.5 * $T_FASTA" | bc -l)" -eq 0 ] || { echo "a Phylip layout missed its target"; status=1; }
done
exit $status
