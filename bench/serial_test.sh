#!/usr/bin/env bash
# Good's serial test (bench/serial_test.cpp) on uniform residues, at 10^9
# and 10^10:
#
#   bench/serial_test.sh [PTNGEN...]
#
# 1. The keyed streams as the models draw them from the stream {seed, draw,
#    0, 0}, for SEEDS (default 1 2 3): Index(20) (32 bits a draw),
#    SmallIndex(20) (16 bits) and Draws (11 draws below 20 from one word).
# 2. Each PTNGEN build given (default build/ci/src/cli/ptngen): the raw
#    residues of `ptngen -n 1000000000 -c N/10^9 -s 1` (records of one
#    stream back to back; -n stops below 2^32), whatever generator that
#    build draws its default command with, piped straight into the test.
#
# Prints per run z = (statistic - df) / sqrt(2 df) of psi2(1) and of the
# second differences for pairs and triples: values within a few units of 0
# are what independent uniform draws give. LENGTHS (default "1000000000
# 10000000000", multiples of 10^9) sets the sizes, SERIAL_TEST the test
# program (default build/ci/bench/serial_test); CPUS (default 11,12) pins
# the runs, so that they leave the machine's other cores alone.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
serial=${SERIAL_TEST:-$here/build/ci/bench/serial_test}
lengths=${LENGTHS:-"1000000000 10000000000"}
seeds=${SEEDS:-"1 2 3"}
cpus=${CPUS:-11,12}
[ $# -gt 0 ] || set -- "$here/build/ci/src/cli/ptngen"

for n in $lengths; do
    for how in index small groups; do
        for seed in $seeds; do
            echo "== keyed stream, $n draws ($how), seed $seed"
            taskset -c "$cpus" "$serial" --stream "$how" "$n" "$seed"
        done
    done
done
for ptngen in "$@"; do
    for n in $lengths; do
        echo "== $ptngen -n 1000000000 -c $((n / 1000000000)) -s 1"
        taskset -c "$cpus" "$ptngen" -n 1000000000 -c $((n / 1000000000)) -s 1 | taskset -c "$cpus" "$serial"
    done
done
