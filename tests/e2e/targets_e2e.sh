#!/usr/bin/env bash
# What a target promises, met with the real ptngen as a user meets it:
# targets on a tmpfs longer than the new output, runs ended by signals and
# by the file-size limit (SIGXFSZ not ignored), samtools reading indexes
# after interrupted and plain rewrites, two writers on every path, decoy
# inputs that are no files, -j under taskset, forged IDs.
# Usage: targets_e2e.sh PTNGEN SECTION   (tmpfs signals filesize indexes writers inputs processors ids)
set -uo pipefail
ptngen=$1
section=$2
status=0
fail() { echo "FAIL [$section]: $*"; status=1; }

# Scratch on a tmpfs where there is one (where /dev/shm users keep files).
base=/dev/shm
[[ -d $base && -w $base ]] || base=${TMPDIR:-/tmp}
dir=$(mktemp -d "$base/zufall-targets-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

"$ptngen" --fasta -c 40 -n 250 -s 3 -o good.fa || exit 1
listing() { ls -A "$1" | tr '\n' ' '; }

# Every command's way to a file: the arguments after "-o TARGET".
commands=(
  "--fasta -c 30 -n 100 -s 1"
  "--fasta -c 30 -n 100 -s 1 --composition swissprot"
  "--fasta -s 1 --lengths-from good.fa"
  "--fasta -c 30 -n 100 -s 1 --upper"
  "--fasta -c 30 -n 100 -s 1 --id-prefix p_"
  "shuffle -s 1 good.fa"
  "decoy -m shuffle -s 1 good.fa"
)

# A long run of each kind, to be met while it runs.
long_commands=(
  "--fasta -c 30000000 -n 300"
  "--fasta -c 30000000 -n 300 --index"
  "--fasta -c 3000000 -n 300 --composition swissprot"
  "--fasta -c 30000000 -n 300 --upper"
  "--fasta -c 30000000 -n 300 --id-prefix p_"
  "shuffle -k 2 -c 100000 good.fa"
  "decoy -m shuffle big.fa"
)

# Waits until process $1 has a file open in this folder (its output is
# under way and its target locked); fails after 10 s.
wait_for_output() {
  for _ in $(seq 1000); do
    ls -l "/proc/$1/fd" 2>/dev/null | grep -- "$dir/" | grep -qv -e good.fa -e big.fa && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}

run() { # COMMAND... ; the words of a command line given as one string
  # shellcheck disable=SC2086
  "$ptngen" $1 "${@:2}"
}

case $section in
tmpfs)
  # A target longer than the new output holds exactly the new output,
  # the same bytes as standard output gets, on every path.
  for c in "${commands[@]}"; do
    for target in "$dir/old.fa" "$dir/old.fa.gz"; do # named from /dev/ on
      head -c 200000 /dev/urandom | base64 > "$target"
      run "$c" -o "$target" 2>err.txt || { fail "$c -o $target: $(cat err.txt)"; continue; }
      run "$c" > want.fa
      if [[ $target == *.gz ]]; then
        gzip -dc "$target" > got.fa || fail "$c -o $target: not gzip"
      else
        cp "$target" got.fa
      fi
      cmp -s got.fa want.fa || fail "$c -o $target: not the output alone ($(stat -c %s got.fa) bytes, want $(stat -c %s want.fa))"
      [[ $(seqkit stats -T got.fa | awk 'NR==2 {print $4}') == $(grep -c '>' want.fa) ]] || fail "$c -o $target: seqkit counts other records"
    done
  done
  [[ $(listing .) == "err.txt good.fa got.fa old.fa old.fa.gz want.fa " ]] || fail "left behind: $(listing .)"
  ;;

signals)
  # A run ended by a signal leaves the folder as it was: the old target
  # and its indexes whole (samtools reads the old record), nothing else.
  "$ptngen" --fasta -c 20 -n 100 -s 5 --index -o st.fa.gz || exit 1
  before=$(samtools faidx st.fa.gz zufall_17)
  set -m # background runs keep SIGINT, as a terminal's would
  for signal in INT TERM HUP KILL; do
    "$ptngen" --fasta -c 30000000 -n 300 --index -o st.fa.gz 2>err.txt &
    pid=$!
    wait_for_output $pid || fail "$signal: the run did not start"
    kill -s $signal $pid
    wait $pid
    code=$?
    [[ $code -gt 128 ]] || fail "$signal: exit $code, not ended by the signal"
    [[ $(listing .) == "err.txt good.fa st.fa.gz st.fa.gz.fai st.fa.gz.gzi " ]] || fail "$signal: left $(listing .)"
    [[ $(samtools faidx st.fa.gz zufall_17) == "$before" ]] || fail "$signal: the old file or index changed"
  done
  # A new target does not appear at all.
  for signal in INT KILL; do
    "$ptngen" shuffle -k 2 -c 100000 good.fa -o new.fa 2>err.txt &
    pid=$!
    wait_for_output $pid || fail "$signal: the shuffle did not start"
    kill -s $signal $pid
    wait $pid
    [[ ! -e new.fa ]] || fail "$signal: a new target appeared"
  done
  [[ $(listing .) == "err.txt good.fa st.fa.gz st.fa.gz.fai st.fa.gz.gzi " ]] || fail "left $(listing .)"
  ;;

filesize)
  # The file-size limit with SIGXFSZ at its default: told as a write
  # error, and the target left as it was, on every path.
  for c in "${long_commands[@]}"; do
    [[ $c == *big.fa* ]] && { "$ptngen" --fasta -c 20000 -n 300 -s 9 -o big.fa || exit 1; }
    printf '>old\nAAAA\n' > target.fa
    err=$(bash -c "trap - XFSZ; ulimit -f 2000; exec \"$ptngen\" $c -o target.fa" 2>&1)
    code=$?
    [[ $code == 1 ]] || fail "$c: exit $code"
    [[ $err == "ptngen: target.fa: I/O error 27 (File too large)" ]] || fail "$c: said '$err'"
    [[ $(cat target.fa) == $'>old\nAAAA' ]] || fail "$c: the target changed"
    rm -f big.fa
    [[ $(listing .) == "good.fa target.fa " ]] || fail "$c: left $(listing .)"
  done
  ;;

indexes)
  # An interrupted --index run and a plain rewrite: samtools faidx never
  # reads offsets of another file.
  "$ptngen" --fasta -c 20 -n 100 -s 5 --index -o st.fa.gz || exit 1
  bash -c "ulimit -f 100; exec \"$ptngen\" --fasta -c 200000 -n 300 -s 6 --index -o st.fa.gz" 2>/dev/null
  [[ $(samtools faidx st.fa.gz zufall_17 | head -1) == ">zufall_17" ]] || fail "after an interrupted run"
  [[ $(samtools faidx st.fa.gz zufall_17 | tail -n +2 | tr -d '\n') == $("$ptngen" --fasta -c 20 -n 100 -s 5 | seqkit grep -p zufall_17 | seqkit seq -s) ]] || fail "after an interrupted run: other residues"
  "$ptngen" --fasta -c 20 -n 100 -s 7 -o st.fa.gz || exit 1
  [[ ! -e st.fa.gz.fai && ! -e st.fa.gz.gzi ]] || fail "a plain rewrite kept the old index"
  [[ $(samtools faidx st.fa.gz zufall_17 2>&1 | tail -n +2 | tr -d '\n') == $("$ptngen" --fasta -c 20 -n 100 -s 7 | seqkit grep -p zufall_17 | seqkit seq -s) ]] || fail "after a plain rewrite: other residues"
  # The same for a plain file and its .fai, by shuffle.
  samtools faidx good.fa || exit 1
  "$ptngen" shuffle -s 2 good.fa -o sh.fa && samtools faidx sh.fa && "$ptngen" shuffle -s 3 good.fa -o sh.fa
  [[ ! -e sh.fa.fai ]] || fail "shuffle kept an old .fai"
  # An index that cannot be written is named, before the file changes.
  rm -f st.fa.gz.*
  mkdir st.fa.gz.fai
  cp st.fa.gz kept.gz
  err=$("$ptngen" --fasta -c 20 -n 100 -s 8 --index -o st.fa.gz 2>&1)
  [[ $err == "ptngen: st.fa.gz.fai: File access denied (Is a directory)" ]] || fail "said '$err'"
  cmp -s st.fa.gz kept.gz || fail "the data file changed"
  ;;

writers)
  # A second writer of a target is refused while the first runs, on
  # every path, whatever either runs; the first's output stays whole.
  "$ptngen" --fasta -c 200000 -n 300 -s 9 -o big.fa || exit 1
  for first in "${long_commands[@]}"; do
    for target in t.fa t.fa.gz; do
      rm -f "$target"*
      read -ra words <<< "$first"
      "$ptngen" "${words[@]}" -o "$target" 2>/dev/null & # no function: $! is ptngen itself
      pid=$!
      wait_for_output $pid || { fail "$first -o $target: did not start"; continue; }
      kill -STOP $pid
      for second in "${commands[@]}"; do
        err=$(run "$second" -o "$target" 2>&1)
        code=$?
        [[ $code == 1 && $err == "ptngen: $target: I/O error 11 (locked by another writer)" ]] ||
          fail "$first, then $second on $target: exit $code, '$err'"
      done
      kill -KILL $pid
      wait $pid 2>/dev/null
    done
  done
  # Once the first is done, the target is free again.
  run "${commands[0]}" -o t.fa || fail "the target stayed locked"
  ;;

inputs)
  # decoy reads each input twice: a FIFO, a process substitution and
  # /dev/stdin on a pipe give what the file gives.
  "$ptngen" decoy -s 4 -m shuffle good.fa -o want.fa || exit 1
  mkfifo in.fifo
  (cat good.fa > in.fifo &)
  timeout 20 "$ptngen" decoy -s 4 -m shuffle in.fifo -o fifo.fa || fail "FIFO: exit $?"
  timeout 20 "$ptngen" decoy -s 4 -m shuffle <(cat good.fa) -o subst.fa || fail "<(...): exit $?"
  cat good.fa | timeout 20 "$ptngen" decoy -s 4 -m shuffle /dev/stdin -o stdin.fa || fail "/dev/stdin: exit $?"
  gzip -c good.fa | timeout 20 "$ptngen" decoy -s 4 -m shuffle /dev/fd/0 -o gz.fa || fail "/dev/fd/0 gzip: exit $?"
  for got in fifo.fa subst.fa stdin.fa gz.fa; do
    cmp -s "$got" want.fa || fail "$got differs from the file's decoys"
  done
  # Faults in a kept input still name it.
  err=$(printf 'not fasta\n' | "$ptngen" decoy /dev/stdin 2>&1)
  [[ $err == "ptngen: /dev/stdin:1: not FASTA: expected '>' at the start of a record" ]] || fail "said '$err'"
  ;;

processors)
  # The default -j is the processors ptngen may run on: under taskset -c 0
  # a shuffle runs one worker (besides its reading and writing threads),
  # with two processors one more.
  command -v taskset >/dev/null || { echo "skipped: no taskset"; exit 0; }
  (( $(nproc) >= 2 )) || { echo "skipped: one processor"; exit 0; }
  mkfifo held.fifo
  exec 3<>held.fifo # a writer that sends nothing: the run waits with all its threads
  threads() {
    taskset -c "$1" "$ptngen" shuffle held.fifo -o out.fa &
    local pid=$! count=0
    for _ in $(seq 200); do
      count=$(ls "/proc/$pid/task" 2>/dev/null | wc -l)
      sleep 0.02
      [[ $count == $(ls "/proc/$pid/task" 2>/dev/null | wc -l) && $count -gt 1 ]] && break
    done
    kill -KILL $pid
    wait $pid 2>/dev/null
    echo "$count"
  }
  one=$(threads 0)
  two=$(threads 0,1)
  (( one <= 3 )) || fail "taskset -c 0: $one threads"
  (( two == one + 1 )) || fail "taskset -c 0,1: $two threads, with one processor $one"
  exec 3>&-
  ;;

ids)
  # IDs that would forge or break records are usage faults (exit 2).
  while IFS='|' read -r args want; do
    # shellcheck disable=SC2086
    err=$(eval "\"$ptngen\" $args" 2>&1 >/dev/null)
    code=$?
    [[ $code == 2 && $err == "$want" ]] || fail "$args: exit $code, '$err'"
  done <<'CASES'
shuffle --id-suffix $'\n>evil' good.fa|ptngen: --id-suffix: U+000A is a control character, which would break the FASTA header; see 'ptngen shuffle --help'
shuffle --id-prefix 'a b' good.fa|ptngen: --id-prefix: 'a b' holds a blank, which would end the ID; see 'ptngen shuffle --help'
decoy -t $'\v' good.fa|ptngen: --tag: U+000B is a control character, which would break the FASTA header; see 'ptngen decoy --help'
decoy -t $'\x01' good.fa|ptngen: --tag: U+0001 is a control character, which would break the FASTA header; see 'ptngen decoy --help'
decoy -t '>' good.fa|ptngen: --tag: '>' starts with '>', which readers take for the start of a header; see 'ptngen decoy --help'
--fasta --id-prefix $'x\ty'|ptngen: --id-prefix: 'x	y' holds a blank, which would end the ID; see 'ptngen --help'
shuffle -o '' good.fa|ptngen: --output: no target file given; see 'ptngen shuffle --help'
decoy -o '' good.fa|ptngen: --output: no target file given; see 'ptngen decoy --help'
CASES
  # A record name of megabytes gives a message of one readable line.
  { printf '>DECOY_%s\nACDK\n' "$(head -c 5000000 /dev/zero | tr '\0' n)"; } > tagged.fa
  err=$("$ptngen" decoy tagged.fa -o out.fa 2>&1)
  (( ${#err} < 300 )) || fail "a message of ${#err} bytes"
  ;;

*)
  echo "unknown section $section"; exit 2 ;;
esac
exit $status
