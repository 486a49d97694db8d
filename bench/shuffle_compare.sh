#!/usr/bin/env bash
# Times `ptngen shuffle` against the shufflers our users know, side by side
# on the same files in one run:
#
#   ptngen shuffle -k 1 / -k 2 / -k 3     squid's shuffle / shuffle -d
#   (Debian biosquid), EMBOSS shuffleseq (Debian emboss)
#   ptngen shuffle -k 1 / -k 2 / --markov 1   Easel's esl-shuffle -m / -d / -1
#   (Debian infernal, which installs it outside PATH)
#
#   bench/shuffle_compare.sh [PTNGEN] [FOLDER]
#
# 1. Large: a FASTA of SIZE_RECORDS records of 2000 residues (default 150000,
#    about 308 MB) drawn by ptngen with the Swiss-Prot composition. Each tool
#    runs RUNS times (default 3) in alternation, output to /dev/null; prints
#    per tool the median wall time, MB/s over the input file's bytes, the
#    user time, the peak memory (maximum resident set, /usr/bin/time %M) and
#    the speed-up of ptngen over the peer it matches.
# 2. Small and real: the 45 globins of Debian's hmmer-doc tutorial, each tool
#    started SMALL_RUNS times (default 50); prints the time per run.
#
# PTNGEN defaults to build/ci/src/cli/ptngen; FOLDER to a fresh folder under
# $TMPDIR (or /tmp), removed at the end. Peers missing are installed from
# Debian (apt-get, as root); SKIP_EMBOSS=1 leaves the slowest peer out.
# OLD=/path/to/older/ptngen joins an older build's -k 1, -k 2 and --markov 1
# to the alternation; PIN=N runs every tool on processor N alone (taskset),
# and ptngen with -j 1, for figures per core.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
ptngen=$(realpath "${1:-$here/build/ci/src/cli/ptngen}")
records=${SIZE_RECORDS:-150000}
runs=${RUNS:-3}
small_runs=${SMALL_RUNS:-50}
small=/usr/share/doc/hmmer/tutorial/globins45.fa

[[ -x $ptngen ]] || { echo "shuffle_compare: no ptngen at $ptngen (build first, or pass its path)" >&2; exit 2; }

need=()
command -v shuffle >/dev/null || need+=(biosquid)
esl_shuffle() { command -v esl-shuffle || dpkg -L infernal 2>/dev/null | grep -m1 '/esl-shuffle$'; }
[[ -n $(esl_shuffle) ]] || need+=(infernal)
[[ ${SKIP_EMBOSS:-0} == 1 ]] || command -v shuffleseq >/dev/null || need+=(emboss)
[[ -f $small ]] || need+=(hmmer-doc)
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]})); then
  echo "shuffle_compare: installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if [[ -n ${2:-} ]]; then
  folder=$2
  mkdir -p "$folder"
  own_folder=0
else
  folder=$(mktemp -d "${TMPDIR:-/tmp}/zufall-shuffle.XXXXXX")
  own_folder=1
fi
cleanup() { rm -f "$folder/large.fa"; ((own_folder)) && rm -rf "$folder"; return 0; }
trap cleanup EXIT

esl=$(esl_shuffle)
pin= threads=
if [[ -n ${PIN:-} ]]; then
  pin="taskset -c $PIN "
  threads="-j 1 "
fi
names=("ptngen -k 1" "ptngen -k 2" "ptngen -k 3" "squid shuffle" "squid shuffle -d")
commands=("$pin$ptngen shuffle $threads-s 1 -k 1 -o /dev/null"
          "$pin$ptngen shuffle $threads-s 1 -k 2 -o /dev/null"
          "$pin$ptngen shuffle $threads-s 1 -k 3 -o /dev/null"
          "${pin}shuffle --seed 1"
          "${pin}shuffle --seed 1 -d")
if [[ ${SKIP_EMBOSS:-0} != 1 ]]; then
  names+=("EMBOSS shuffleseq")
  commands+=("${pin}shuffleseq -auto -outseq /dev/null -sequence")
fi
# Indices of the rows compared below, whatever joins: add INDEX_VARIABLE NAME COMMAND.
add() { names+=("$2"); commands+=("$3"); printf -v "$1" %d $((${#names[@]} - 1)); }
add markov "ptngen --markov 1" "$pin$ptngen shuffle $threads-s 1 --markov 1 -o /dev/null"
add esl_m "esl-shuffle -m" "$pin$esl --seed 1 -m"
add esl_d "esl-shuffle -d" "$pin$esl --seed 1 -d"
add esl_1 "esl-shuffle -1" "$pin$esl --seed 1 -1"
if [[ -n ${OLD:-} ]]; then
  old=$(realpath "$OLD")
  add old_1 "older -k 1" "$pin$old shuffle $threads-s 1 -k 1 -o /dev/null"
  add old_2 "older -k 2" "$pin$old shuffle $threads-s 1 -k 2 -o /dev/null"
  add old_m "older --markov 1" "$pin$old shuffle $threads-s 1 --markov 1 -o /dev/null"
fi

# One timed run: prints "wall user maxrss_kb".
timed() {
  local cmd=$1 input=$2 stats
  stats=$(mktemp "$folder/time.XXXXXX")
  /usr/bin/time -o "$stats" -f "%e %U %M" bash -c "$cmd \"\$1\" > /dev/null" _ "$input"
  cat "$stats"
  rm -f "$stats"
}

median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

echo "ptngen: $ptngen"
echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo

"$ptngen" --seed 1 --fasta -n 2000 -c "$records" --composition swissprot -o "$folder/large.fa"
bytes=$(stat -c %s "$folder/large.fa")
echo "large: $folder/large.fa, $bytes bytes, $records records of 2000 residues"
declare -A walls users peaks
for ((r = 1; r <= runs; r++)); do
  for i in "${!names[@]}"; do
    sync
    read -r wall user peak < <(timed "${commands[$i]}" "$folder/large.fa")
    walls[$i]+="$wall "
    users[$i]+="$user "
    peaks[$i]=$peak
    printf '  run %d %-18s %7.2f s\n' "$r" "${names[$i]}" "$wall"
  done
done
echo
printf '%-18s %9s %9s %9s %9s\n' tool "wall s" "MB/s" "user s" "peak MB"
declare -A speed
for i in "${!names[@]}"; do
  wall=$(tr ' ' '\n' <<<"${walls[$i]}" | grep . | median)
  user=$(tr ' ' '\n' <<<"${users[$i]}" | grep . | median)
  speed[$i]=$(awk -v b="$bytes" -v t="$wall" 'BEGIN {printf "%.1f", b / 1e6 / (t > 0 ? t : 0.01)}')
  printf '%-18s %9.2f %9s %9.2f %9.1f\n' "${names[$i]}" "$wall" "${speed[$i]}" "$user" \
    "$(awk -v k="${peaks[$i]}" 'BEGIN {print k / 1024}')"
done
ratio() { awk -v a="${speed[$1]}" -v b="${speed[$2]}" 'BEGIN {printf "%.1f", a / b}'; }
echo
echo "ptngen -k 1 / squid shuffle:    $(ratio 0 3)x"
echo "ptngen -k 2 / squid shuffle -d: $(ratio 1 4)x"
[[ ${SKIP_EMBOSS:-0} == 1 ]] || echo "ptngen -k 1 / EMBOSS shuffleseq: $(ratio 0 5)x"
echo "ptngen -k 1 / esl-shuffle -m:       $(ratio 0 "$esl_m")x"
echo "ptngen -k 2 / esl-shuffle -d:       $(ratio 1 "$esl_d")x"
echo "ptngen --markov 1 / esl-shuffle -1: $(ratio "$markov" "$esl_1")x"
if [[ -n ${OLD:-} ]]; then
  # Speed of this build over the older one: below 1 is slower.
  echo "ptngen -k 1 / older:       $(ratio 0 "$old_1")x"
  echo "ptngen -k 2 / older:       $(ratio 1 "$old_2")x"
  echo "ptngen --markov 1 / older: $(ratio "$markov" "$old_m")x"
fi
echo "ptngen -k 3 takes $(ratio 0 2)x the time of -k 1"

echo
echo "small: $small ($(grep -c '>' "$small") records, $(stat -c %s "$small") bytes), $small_runs starts each"
for i in "${!names[@]}"; do
  start=$(date +%s.%N)
  for ((r = 0; r < small_runs; r++)); do
    bash -c "${commands[$i]} \"\$1\" > /dev/null" _ "$small"
  done
  end=$(date +%s.%N)
  printf '%-18s %8.2f ms per run\n' "${names[$i]}" "$(awk -v a="$start" -v b="$end" -v n="$small_runs" 'BEGIN {print (b - a) * 1000 / n}')"
done
