#!/usr/bin/env bash
# dieharder -a (Debian dieharder) on the raw 32-bit words as the models
# draw them: bench/stream_words writes RandomStream::Bits32() of the stream
# {SEED, shuf, 0, 0} as binary, read by dieharder's stdin generator (-g 200).
#
#   bench/dieharder.sh [REPORT]
#
# Then every test that came out WEAK or FAILED is run again with -Y 1
# (dieharder adds p-samples until the verdict is no longer ambiguous) on
# fresh words, the stream {SEED, shuf, 1, 0}. A verdict is WEAK when its p
# is within 0.005 of 0 or 1, so of the 114 verdicts a good generator has
# about one WEAK by chance, and a rerun resolves it to PASSED. At 100
# p-samples dieharder's p-values lean towards 1 for any generator (its own
# AES_OFB, -g 205, gives the same share of WEAKs, about 3 in 114), so a
# WEAK near 1 that a rerun resolves is no mark against the stream. Prints
# the counts of PASSED, WEAK and FAILED and the reruns; REPORT (default
# /tmp/dieharder-SEED.txt) keeps the full output, and REPORT.rerun the
# reruns'. It runs for about 25 minutes, pinned to CPU
# (default 13) so that it leaves the other cores alone. SEED defaults to
# 1; STREAM_WORDS to build/ci/bench/stream_words; RERUN_ONLY=1 takes
# REPORT as an earlier run left it and does the reruns alone.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
words=${STREAM_WORDS:-$here/build/ci/bench/stream_words}
seed=${SEED:-1}
cpu=${CPU:-13}
report=${1:-/tmp/dieharder-$seed.txt}
command -v dieharder >/dev/null || apt-get install -y dieharder

if [ "${RERUN_ONLY:-0}" != 1 ]; then
    taskset -c "$cpu" sh -c "'$words' $seed 0 | dieharder -a -g 200" >"$report"
fi
verdicts() { grep -E '\|[[:space:]]*(PASSED|WEAK|FAILED)[[:space:]]*$' "$1"; }
echo "dieharder -a on stream_words $seed:" \
    "$(verdicts "$report" | grep -c PASSED) PASSED," \
    "$(verdicts "$report" | grep -c WEAK) WEAK," \
    "$(verdicts "$report" | grep -c FAILED) FAILED"
verdicts "$report" | grep -E 'WEAK|FAILED' | while IFS='|' read -r name ntup _; do
    name=$(echo $name) ntup=$(echo $ntup)
    # The rgb tests run once per ntup under -a; the others print all their
    # rows (sts_serial's 1 to 16) from one run.
    case $name in
        rgb_bitdist|rgb_minimum_distance|rgb_permutations|rgb_lagged_sum) extra=(-n "$ntup") ;;
        *) extra=() ;;
    esac
    echo "-- $name ntup $ntup again with -Y 1:"
    taskset -c "$cpu" sh -c "'$words' $seed 1 | dieharder -d $name ${extra[*]} -Y 1 -g 200" | tee -a "$report.rerun" |
        verdicts /dev/stdin | awk -F'|' -v n="$ntup" '$2 + 0 == n + 0'
done
