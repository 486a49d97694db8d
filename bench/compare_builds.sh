#!/usr/bin/env bash
# Times two builds of ptngen on the same commands, by turns (old, new, old,
# new, ...), and prints the median wall-clock and processor seconds of each:
# a change of the code that should cost nothing is shown to cost nothing.
# Inputs and outputs stay in FOLDER (default: a fresh folder in /dev/shm,
# so that the disk does not time itself).
#
# Usage: RUNS=5 CPUS=0,1 bench/compare_builds.sh OLD_PTNGEN NEW_PTNGEN [FOLDER]
# CPUS pins both builds to those processors (taskset), as on a machine of
# that many; default: all of this one.
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
folder=${3:-$(mktemp -d /dev/shm/compare_builds.XXXXXX)}
runs=${RUNS:-5}
pin=()
if [[ -n ${CPUS:-} ]]; then pin=(taskset -c "$CPUS"); fi
mkdir -p "$folder"
cd "$folder"
"$old" -s 3 --fasta -c 250000 -n 400 --upper > proteins.fa # 100 MB of records of 400

commands=(
  "-s 1 -n 1000000000 -o raw.ptn"
  "-s 1 -n 1000000000 | cat > /dev/null"
  "-s 1 --fasta -c 2000000 -n 500 -o drawn.fa"
  "-s 1 --fasta -c 2000000 -n 500 | cat > /dev/null"
  "-s 1 --fasta -c 200000 -n 500 -o drawn.fa.gz"
  "-s 1 --fasta -c 1000000 -n 500 --composition swissprot -o composition.fa"
  "shuffle -s 2 -k 1 proteins.fa -o /dev/null"
  "shuffle -s 2 -k 2 proteins.fa -o /dev/null"
  "shuffle -s 2 -k 3 proteins.fa -o /dev/null"
  "shuffle -s 2 --markov 2 proteins.fa -o /dev/null"
  "decoy -s 3 -m reverse proteins.fa -o /dev/null"
  "decoy -s 3 -m pseudo-reverse proteins.fa -o /dev/null"
  "decoy -s 3 -m shuffle proteins.fa -o /dev/null"
)

# One timed run: "wall user+sys" in seconds.
timed() {
  local binary=$1 command=$2
  /usr/bin/time -f '%e %U %S' -o time.txt "${pin[@]}" bash -c "\"$binary\" $command"
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' time.txt
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf '%-72s %9s %9s %9s %9s\n' "ptngen ..." "old wall" "new wall" "old cpu" "new cpu"
for command in "${commands[@]}"; do
  : > old.txt
  : > new.txt
  for ((r = 0; r < runs; ++r)); do
    timed "$old" "$command" >> old.txt
    timed "$new" "$command" >> new.txt
  done
  printf '%-72s %9s %9s %9s %9s\n' "$command" \
    "$(cut -d' ' -f1 old.txt | median)" "$(cut -d' ' -f1 new.txt | median)" \
    "$(cut -d' ' -f2 old.txt | median)" "$(cut -d' ' -f2 new.txt | median)"
done
rm -f raw.ptn drawn.fa drawn.fa.gz composition.fa
