#!/usr/bin/env bash
# Times ptngen against the machine's plain byte-writing speed.
#
#   bench/compare.sh [PTNGEN] [FOLDER]
#
# 1. Large file: `ptngen -n 1000000000 -o FILE` (the default generator,
#    philox) and the same with `--generator window` (where the build has
#    it) against `dd if=/dev/zero of=FILE2 bs=1M count=1000000000
#    iflag=count_bytes` in the same folder (so on the same filesystem),
#    alternating RUNS times (default 5); prints each run, the medians, their
#    ratios and the peak memory (maximum resident set, /usr/bin/time %M).
#    Where Debian's python3-numpy is installed the numpy one-liner that
#    draws the same kind of file joins the alternation.
# 2. Start-up: `ptngen -n 2000 -o FILE` against `head -c 2000 /dev/zero >
#    FILE`, STARTS times each (default 2000), both started from this shell in
#    alternating rounds of 100; prints the time per start and the ratio.
#
# PTNGEN defaults to build/ci/src/cli/ptngen; FOLDER to a fresh folder under
# $TMPDIR (or /tmp), removed at the end. Environment: LENGTH (default
# 1000000000), RUNS, STARTS, NUMPY=0 to leave numpy out. Files are removed
# and `sync` is run before every timed run, so no run pays for another's
# dirty pages; one untimed round goes first. Needs GNU time (Debian package
# `time`).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
ptngen=$(realpath "${1:-$here/build/ci/src/cli/ptngen}")
length=${LENGTH:-1000000000}
runs=${RUNS:-5}
starts=${STARTS:-2000}

[[ -x $ptngen ]] || { echo "compare: no ptngen at $ptngen (build first, or pass its path)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "compare: /usr/bin/time missing (apt-get install time)" >&2; exit 2; }

if [[ -n ${2:-} ]]; then
  folder=$2
  mkdir -p "$folder"
  own_folder=0
else
  folder=$(mktemp -d "${TMPDIR:-/tmp}/zufall-compare.XXXXXX")
  own_folder=1
fi
cleanup() {
  rm -f "$folder"/compare-*.ptn "$folder"/compare-*.bin
  if ((own_folder)); then rm -rf "$folder"; fi
}
trap cleanup EXIT

with_window=0
if "$ptngen" --help | grep -q -- '--generator'; then
  with_window=1
fi

with_numpy=0
if [[ ${NUMPY:-1} != 0 ]] && /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  with_numpy=1
fi

now() { date +%s%N; }

# run NAME COMMAND...: one timed run on a clean slate; appends "seconds kilobytes" to $NAME.times.
declare -A results
run() {
  local name=$1
  shift
  rm -f "$folder"/compare-*.ptn "$folder"/compare-*.bin
  sync
  local start end kb
  start=$(now)
  /usr/bin/time -f %M -o "$folder/compare-mem.bin" "$@" >/dev/null 2>&1
  end=$(now)
  kb=$(tail -n 1 "$folder/compare-mem.bin")
  local seconds
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  ((i == 0)) || results[$name]+="$seconds $kb"$'\n'
  printf '  %-7s %7.3f s  %8d KiB\n' "$name" "$seconds" "$kb"
}

median() { # stdin: numbers, one per line
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "ptngen:  $ptngen"
echo "folder:  $folder ($(df -T "$folder" | awk 'NR == 2 { print $2 " on " $1 }'))"
echo "length:  $length bytes, $runs alternations"
# One untimed round first: on a virtual machine the first pass over freshly
# freed memory can cost several times a normal run.
for ((i = 0; i <= runs; i++)); do
  if ((i == 0)); then
    echo "warm-up (not counted)"
  else
    echo "run $i"
  fi
  run ptngen "$ptngen" -n "$length" -o "$folder/compare-ptngen.ptn"
  if ((with_window)); then
    run window "$ptngen" -n "$length" --generator window -o "$folder/compare-window.ptn"
  fi
  run dd dd if=/dev/zero of="$folder/compare-dd.bin" bs=1M count="$length" iflag=count_bytes
  if ((with_numpy)); then
    run numpy /usr/bin/python3 -c "import numpy as np, sys
np.frombuffer(b'acdefghiklmnpqrstvwy',np.uint8)[np.random.default_rng().integers(0,20,int(sys.argv[1]),dtype=np.uint8)].tofile(sys.argv[2])" \
      "$length" "$folder/compare-numpy.ptn"
  fi
done

echo
printf '%-8s %10s %14s\n' "" "median s" "peak KiB (max)"
names=(ptngen dd)
((with_window)) && names+=(window)
((with_numpy)) && names+=(numpy)
declare -A med
for name in "${names[@]}"; do
  med[$name]=$(printf '%s' "${results[$name]}" | awk 'NF { print $1 }' | median)
  peak=$(printf '%s' "${results[$name]}" | awk 'NF { print $2 }' | sort -n | tail -n 1)
  printf '%-8s %10.3f %14d\n' "$name" "${med[$name]}" "$peak"
done
awk -v p="${med[ptngen]}" -v d="${med[dd]}" 'BEGIN { printf "ratio ptngen / dd (medians): %.2f\n", p / d }'
((with_window)) && awk -v p="${med[ptngen]}" -v w="${med[window]}" \
  'BEGIN { printf "ratio ptngen / --generator window (medians): %.2f\n", p / w }'
((with_numpy)) && awk -v p="${med[ptngen]}" -v n="${med[numpy]}" \
  'BEGIN { printf "ratio numpy / ptngen (medians): %.1f\n", n / p }'
if ((!with_numpy)); then
  if [[ ${NUMPY:-1} == 0 ]]; then
    echo "(numpy left out: NUMPY=0)"
  else
    echo "(numpy not timed: python3-numpy is not installed for /usr/bin/python3)"
  fi
fi

echo
echo "start-up: $starts starts each, in alternating rounds of 100"
rm -f "$folder"/compare-*.ptn
sync
ptngen_ns=0
head_ns=0
for ((done_ = 0; done_ < starts; done_ += 100)); do
  start=$(now)
  for ((j = 0; j < 100; j++)); do
    "$ptngen" -n 2000 -o "$folder/compare-start1.ptn"
  done
  middle=$(now)
  for ((j = 0; j < 100; j++)); do
    head -c 2000 /dev/zero >"$folder/compare-start2.ptn"
  done
  end=$(now)
  ptngen_ns=$((ptngen_ns + middle - start))
  head_ns=$((head_ns + end - middle))
done
total=$(((starts + 99) / 100 * 100))
awk -v p="$ptngen_ns" -v h="$head_ns" -v n="$total" 'BEGIN {
  printf "ptngen -n 2000:      %.3f ms per start\n", p / n / 1e6
  printf "head -c 2000:        %.3f ms per start\n", h / n / 1e6
  printf "ratio ptngen / head: %.2f\n", p / h
}'
