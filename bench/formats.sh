#!/usr/bin/env bash
# Times ptngen's output paths side by side, each against what it is
# measured by, in alternating runs; prints the medians and their ratios.
#
#   bench/formats.sh [PTNGEN] [FOLDER]
#
# Pairs (each the median of RUNS alternating runs, default 5):
#   pipe       ptngen -n GB | cat >/dev/null   vs  dd if=/dev/zero bs=256K (same bytes) | cat >/dev/null
#   fasta      ptngen --fasta -c 1000000 -n 300 -o FILE  vs  ptngen -n 300000000 -o FILE (same residues)
#   bgzf       ptngen --fasta -c 1000000 -n 300 -j 2 -o FILE.gz  vs  ptngen ... | bgzip -@ 2 -c > FILE.gz
#              (bgzip's default level), with both files' sizes and processor times;
#              the same for --fasta -c 100000 -n 3000 (bgzf-long) and raw -n 300000000 (bgzf-raw)
#   cpu        ptngen -n GB -o FILE: processor time (user + system) against
#              the same run pinned to one core (taskset -c 0), and wall time
#   start-up   ptngen -n 2000 -o FILE  vs  head -c 2000 /dev/zero > FILE,
#              STARTS starts each (default 1000) in alternating rounds of 100
#   window     where the build has --generator: the pipe, fasta and raw
#              runs again with --generator window, and the default
#              generator's against them
# With OLD=path/to/an/older/ptngen, the pipe, fasta, bgzf, cpu and start-up
# runs of that binary join the alternation ("before"). With BLOCKS=1 the record pipeline
# (build/ci/bench/block_size) is timed with blocks of 256 KiB, 1 MiB and
# 2 MiB - 4 KiB (one huge page with its slack) into a file and a pipe.
#
# PTNGEN defaults to build/ci/src/cli/ptngen; FOLDER to a fresh folder
# under $TMPDIR (or /tmp), removed at the end. Environment: GB (default
# 1000000000 bytes), RUNS, STARTS. Files are removed and `sync` is run
# before every timed run. Needs GNU time (Debian `time`), bgzip (`tabix`)
# and taskset (`util-linux`).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
ptngen=$(realpath "${1:-$here/build/ci/src/cli/ptngen}")
gb=${GB:-1000000000}
runs=${RUNS:-5}
starts=${STARTS:-1000}
old=${OLD:-}
blocks=${BLOCKS:-0}
block_size=$here/build/ci/bench/block_size

[[ -x $ptngen ]] || { echo "formats: no ptngen at $ptngen (build first, or pass its path)" >&2; exit 2; }
for tool in /usr/bin/time bgzip taskset; do
  command -v "$tool" >/dev/null || { echo "formats: $tool missing" >&2; exit 2; }
done

if [[ -n ${2:-} ]]; then
  folder=$2
  mkdir -p "$folder"
  own_folder=0
else
  folder=$(mktemp -d "${TMPDIR:-/tmp}/zufall-formats.XXXXXX")
  own_folder=1
fi
cleanup() {
  rm -f "$folder"/fmt-* "$folder"/size-*
  if ((own_folder)); then rm -rf "$folder"; fi
}
trap cleanup EXIT

now() { date +%s%N; }

declare -A wall cpu
# run NAME SHELL-COMMAND: one timed run on a clean slate; keeps wall and
# processor seconds (user + system of the command and its children).
run() {
  local name=$1 command=$2
  rm -f "$folder"/fmt-*
  sync
  local start end
  start=$(now)
  /usr/bin/time -f "%U %S" -o "$folder/fmt-time" bash -c "$command" >/dev/null 2>&1
  end=$(now)
  local seconds processor
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  processor=$(awk '{ printf "%.3f", $1 + $2 }' "$folder/fmt-time")
  if ((round > 0)); then
    wall[$name]+="$seconds"$'\n'
    cpu[$name]+="$processor"$'\n'
  fi
  printf '  %-14s %8.3f s wall %8.3f s cpu\n' "$name" "$seconds" "$processor"
}

median() { # stdin: numbers, one per line
  sort -g | awk 'NF { v[++n] = $1 } END { if (n % 2) print v[(n + 1) / 2]; else print (v[n / 2] + v[n / 2 + 1]) / 2 }'
}
med() { printf '%s' "${wall[$1]}" | median; }
medcpu() { printf '%s' "${cpu[$1]}" | median; }

window=()
if "$ptngen" --help | grep -q -- '--generator'; then
  window=(--generator window)
fi
fasta_args="--fasta -c 1000000 -n 300"
long_args="--fasta -c 100000 -n 3000"
raw_args="-n 300000000"
settle() { rm -f "$folder"/fmt-*; "$ptngen" -n "$gb" -o "$folder/fmt-settle.ptn"; rm -f "$folder"/fmt-*; sync; }
echo "ptngen:  $ptngen"
[[ -n $old ]] && echo "before:  $old"
echo "folder:  $folder ($(df -T "$folder" | awk 'NR == 2 { print $2 " on " $1 }'))"
echo "runs:    $runs alternations after one untimed round; $(nproc) processors"
for ((round = 0; round <= runs; round++)); do
  ((round == 0)) && echo "warm-up (not counted)" || echo "run $round"
  run pipe "'$ptngen' -n $gb | cat >/dev/null"
  run pipe-dd "dd if=/dev/zero bs=256K count=$gb iflag=count_bytes status=none | cat >/dev/null"
  if ((round % 2)); then
    run fasta "'$ptngen' $fasta_args -o '$folder/fmt-a.fa'"
    run fasta-raw "'$ptngen' -n 300000000 -o '$folder/fmt-a.ptn'"
  else
    run fasta-raw "'$ptngen' -n 300000000 -o '$folder/fmt-a.ptn'"
    run fasta "'$ptngen' $fasta_args -o '$folder/fmt-a.fa'"
  fi
  if ((${#window[@]})); then
    run pipe-window "'$ptngen' -n $gb ${window[*]} | cat >/dev/null"
    run fasta-window "'$ptngen' $fasta_args ${window[*]} -o '$folder/fmt-a.fa'"
    run fasta-raw-window "'$ptngen' -n 300000000 ${window[*]} -o '$folder/fmt-a.ptn'"
  fi
  for pair in bgzf:"$fasta_args" bgzf-long:"$long_args" bgzf-raw:"$raw_args"; do
    name=${pair%%:*} args=${pair#*:}
    run "$name" "'$ptngen' $args -j 2 -o '$folder/fmt-a.fa.gz'; stat -c %s '$folder/fmt-a.fa.gz' > '$folder/size-$name'"
    run "$name-bgzip" "'$ptngen' $args | bgzip -@ 2 -c > '$folder/fmt-b.fa.gz'; stat -c %s '$folder/fmt-b.fa.gz' > '$folder/size-$name-bgzip'"
  done
  # The first run after the compressing ones costs more (measured: up to
  # 0.4 s on a gigabyte, the page cache giving back what they used), so an
  # untimed gigabyte goes first, and the two change places every round.
  settle
  if ((round % 2)); then
    run raw "'$ptngen' -n $gb -o '$folder/fmt-a.ptn'"
    run raw-1core "taskset -c 0 '$ptngen' -n $gb -o '$folder/fmt-a.ptn'"
  else
    run raw-1core "taskset -c 0 '$ptngen' -n $gb -o '$folder/fmt-a.ptn'"
    run raw "'$ptngen' -n $gb -o '$folder/fmt-a.ptn'"
  fi
  if ((${#window[@]})); then
    run raw-window "'$ptngen' -n $gb ${window[*]} -o '$folder/fmt-a.ptn'"
  fi
  if [[ -n $old ]]; then
    run old-pipe "'$old' -n $gb | cat >/dev/null"
    run old-fasta "'$old' $fasta_args -o '$folder/fmt-a.fa'"
    run old-bgzf "'$old' $raw_args -j 2 -o '$folder/fmt-a.fa.gz'"
    settle
    if ((round % 2)); then
      run old-raw "'$old' -n $gb -o '$folder/fmt-a.ptn'"
      run old-raw-1core "taskset -c 0 '$old' -n $gb -o '$folder/fmt-a.ptn'"
    else
      run old-raw-1core "taskset -c 0 '$old' -n $gb -o '$folder/fmt-a.ptn'"
      run old-raw "'$old' -n $gb -o '$folder/fmt-a.ptn'"
    fi
  fi
  if ((blocks)) && [[ -x $block_size ]]; then
    for size in 256K:262144 1M:1048576 2M-4K:2093056; do
      run "file-${size%%:*}" "'$block_size' ${size#*:} 4 $gb > '$folder/fmt-a.ptn'"
      run "pipe-${size%%:*}" "'$block_size' ${size#*:} 4 $gb | cat >/dev/null"
    done
  fi
done

echo
echo "start-up: $starts starts each, in alternating rounds of 100"
rm -f "$folder"/fmt-*
sync
ptngen_ns=0
head_ns=0
old_ns=0
for ((done_ = 0; done_ < starts; done_ += 100)); do
  start=$(now)
  for ((j = 0; j < 100; j++)); do
    "$ptngen" -n 2000 -o "$folder/fmt-start1.ptn"
  done
  middle=$(now)
  for ((j = 0; j < 100; j++)); do
    head -c 2000 /dev/zero >"$folder/fmt-start2.ptn"
  done
  end=$(now)
  ptngen_ns=$((ptngen_ns + middle - start))
  head_ns=$((head_ns + end - middle))
  if [[ -n $old ]]; then
    start=$(now)
    for ((j = 0; j < 100; j++)); do
      "$old" -n 2000 -o "$folder/fmt-start3.ptn"
    done
    old_ns=$((old_ns + $(now) - start))
  fi
done
total=$(((starts + 99) / 100 * 100))

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
printf '%-58s %9s %9s %7s %s\n' "measure (medians)" "ptngen" "against" "ratio" "target"
row() { printf '%-58s %9s %9s %7s %s\n' "$@"; }
row "pipe: -n $gb | cat, s  vs  dd bs=256K | cat" "$(med pipe)" "$(med pipe-dd)" "$(ratio "$(med pipe)" "$(med pipe-dd)")" "<= 0.40"
row "FASTA -c 1000000 -n 300 to a file, s  vs  raw, same residues" "$(med fasta)" "$(med fasta-raw)" \
  "$(ratio "$(med fasta)" "$(med fasta-raw)")" "<= 1.15"
row "FASTA to a file, cpu s  vs  raw, same residues" "$(medcpu fasta)" "$(medcpu fasta-raw)" \
  "$(ratio "$(medcpu fasta)" "$(medcpu fasta-raw)")" ""
for pair in bgzf:"-n 300" bgzf-long:"-n 3000" bgzf-raw:"raw"; do
  name=${pair%%:*} what=${pair#*:}
  size=$(cat "$folder/size-$name")
  size_bgzip=$(cat "$folder/size-$name-bgzip")
  row "BGZF $what -j 2, s  vs  | bgzip -@ 2 (speed: against / ptngen)" "$(med "$name")" "$(med "$name-bgzip")" \
    "$(ratio "$(med "$name-bgzip")" "$(med "$name")")" ">= 1.5"
  row "BGZF $what -j 2, cpu s  vs  | bgzip -@ 2 (both programs)" "$(medcpu "$name")" "$(medcpu "$name-bgzip")" \
    "$(ratio "$(medcpu "$name")" "$(medcpu "$name-bgzip")")" ""
  row "BGZF $what file size, bytes  vs  bgzip's" "$size" "$size_bgzip" "$(ratio "$size" "$size_bgzip")" "<= 1.02"
done
row "start-up -n 2000, ms  vs  head -c 2000" "$(awk -v p=$ptngen_ns -v n=$total 'BEGIN { printf "%.3f", p / n / 1e6 }')" \
  "$(awk -v h=$head_ns -v n=$total 'BEGIN { printf "%.3f", h / n / 1e6 }')" "$(ratio $ptngen_ns $head_ns)" "<= 1.15"
row "raw -n $gb to a file, cpu s  vs  pinned to one core" "$(medcpu raw)" "$(medcpu raw-1core)" \
  "$(ratio "$(medcpu raw)" "$(medcpu raw-1core)")" "<= 1.15"
row "raw -n $gb to a file, wall s  vs  pinned to one core" "$(med raw)" "$(med raw-1core)" \
  "$(ratio "$(med raw)" "$(med raw-1core)")" ""
if ((${#window[@]})); then
  row "window: pipe, s  (ratio: philox / window)" "$(med pipe)" "$(med pipe-window)" \
    "$(ratio "$(med pipe)" "$(med pipe-window)")" ""
  row "window: FASTA to a file vs raw, same residues, s" "$(med fasta-window)" "$(med fasta-raw-window)" \
    "$(ratio "$(med fasta-window)" "$(med fasta-raw-window)")" "<= 1.15"
  row "window: FASTA to a file, s  (ratio: philox / window)" "$(med fasta)" "$(med fasta-window)" \
    "$(ratio "$(med fasta)" "$(med fasta-window)")" ""
  row "window: raw -n $gb to a file, s  (ratio: philox / window)" "$(med raw)" "$(med raw-window)" \
    "$(ratio "$(med raw)" "$(med raw-window)")" "<= 1.10"
  row "window: raw -n $gb to a file, cpu s  (philox / window)" "$(medcpu raw)" "$(medcpu raw-window)" \
    "$(ratio "$(medcpu raw)" "$(medcpu raw-window)")" ""
fi
if [[ -n $old ]]; then
  row "before: pipe, s  (ratio: now / before)" "$(med pipe)" "$(med old-pipe)" "$(ratio "$(med pipe)" "$(med old-pipe)")" ""
  row "before: FASTA to a file, s" "$(med fasta)" "$(med old-fasta)" "$(ratio "$(med fasta)" "$(med old-fasta)")" ""
  row "before: BGZF raw -j 2, s" "$(med bgzf-raw)" "$(med old-bgzf)" "$(ratio "$(med bgzf-raw)" "$(med old-bgzf)")" ""
  row "before: BGZF raw -j 2, cpu s" "$(medcpu bgzf-raw)" "$(medcpu old-bgzf)" "$(ratio "$(medcpu bgzf-raw)" "$(medcpu old-bgzf)")" ""
  row "before: start-up -n 2000, ms  vs  head -c 2000" \
    "$(awk -v p=$old_ns -v n=$total 'BEGIN { printf "%.3f", p / n / 1e6 }')" \
    "$(awk -v h=$head_ns -v n=$total 'BEGIN { printf "%.3f", h / n / 1e6 }')" "$(ratio $old_ns $head_ns)" ""
  row "before: raw to a file, wall s" "$(med raw)" "$(med old-raw)" "$(ratio "$(med raw)" "$(med old-raw)")" "<= 1.00"
  row "before: raw to a file, cpu s" "$(medcpu raw)" "$(medcpu old-raw)" "$(ratio "$(medcpu raw)" "$(medcpu old-raw)")" ""
  row "before: raw cpu s  vs  its run pinned to one core" "$(medcpu old-raw)" "$(medcpu old-raw-1core)" \
    "$(ratio "$(medcpu old-raw)" "$(medcpu old-raw-1core)")" ""
fi
if ((blocks)) && [[ -x $block_size ]]; then
  for size in 1M 2M-4K; do
    row "blocks: file, $size  vs  256 KiB, s" "$(med file-$size)" "$(med file-256K)" \
      "$(ratio "$(med file-$size)" "$(med file-256K)")" ""
    row "blocks: pipe, $size  vs  256 KiB, s" "$(med pipe-$size)" "$(med pipe-256K)" \
      "$(ratio "$(med pipe-$size)" "$(med pipe-256K)")" ""
  done
fi
