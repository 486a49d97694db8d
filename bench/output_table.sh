#!/usr/bin/env bash
# Prints the md5 of what ptngen writes for a fixed table of commands, one
# line a command: the same table from two builds shows whether a change of
# the code changed a byte of output. Compressed outputs are decompressed
# first (their bytes depend on the zlib in use), and their .fai/.gzi
# indexes are compared too.
#
# Usage: [DEFAULT_ARGS=...] bench/output_table.sh PTNGEN [SCRATCH]
#
# DEFAULT_ARGS go after every run of the default command (those of shuffle
# and decoy too, for the inputs the script draws for them), e.g.
# DEFAULT_ARGS='--generator window' for a build of today against an older
# one that knows only that generator:
#
#   bench/output_table.sh /dev/shm/zb/old > old.txt
#   DEFAULT_ARGS='--generator window' bench/output_table.sh build/ci/src/cli/ptngen > new.txt
#   diff old.txt new.txt   # the lines name the commands without DEFAULT_ARGS
set -euo pipefail
ptngen=$(realpath "$1")
read -r -a default_args <<< "${DEFAULT_ARGS:-}"
draw() { # the default command, with DEFAULT_ARGS
  "$ptngen" "$@" "${default_args[@]}"
}
scratch=${2:-$(mktemp -d)}
mkdir -p "$scratch"
cd "$scratch"
globins=/usr/share/doc/hmmer/tutorial/globins45.fa
if [[ ! -r $globins ]]; then
  # A stand-in set of real-looking proteins made by ptngen itself.
  draw -s 45 --fasta -c 45 -n 150 --upper > globins.fa
  globins=globins.fa
fi
draw -s 11 --fasta -c 3000 -n 300 --upper -w 70 > mixed.fa
draw -s 12 --fasta -c 40 -n 5000 --upper >> mixed.fa
draw -s 13 --fasta -c 500 -n 7 -a ACGT >> mixed.fa

# The command line as ptngen is to be run: DEFAULT_ARGS after the default
# command's options.
command_line() {
  case $1 in
    shuffle | decoy) cmd=("$ptngen" "$@") ;;
    *) cmd=("$ptngen" "$@" "${default_args[@]}") ;;
  esac
}
run() {
  printf '%-80s ' "$*"
  command_line "$@"
  "${cmd[@]}" | md5sum | cut -d' ' -f1
}
file() { # file OUT ARGS...: the command writes OUT (and its indexes)
  local out=$1
  shift
  rm -f "$out" "$out".fai "$out".gzi
  command_line "$@"
  "${cmd[@]}" -o "$out"
  printf '%-80s ' "$* -o $out"
  { if [[ $out == *.gz || $out == *.bgz ]]; then gzip -dc "$out"; else cat "$out"; fi
    for i in "$out".fai "$out".gzi; do if [[ -e $i ]]; then cat "$i"; fi; done; } | md5sum | cut -d' ' -f1
}

run -s 1
run -s 1 -n 0
run -s 4294967295 -n 100000
run -s 2 -n 40000000
run -s 3 -a ACGT -n 1000000
run -s 3 -a 'äöü€' -n 1000
run -s 5 --fasta -c 1000 -n 350
run -s 5 --fasta -c 100 -n 350 -w 0
run -s 5 --fasta -c 12 -n 100000 -w 1
run -s 6 --fasta -c 200000 -n 200 -w 61
run -s 6 --fasta -c 9 -n 5000000
run -s 7 --fasta -c 3 -n 0
run -s 14 -c 7 -n 1000
run -s 14 -c 3 -n 0x300000 -a ACGT
run -s 8 --fasta -c 300 -n 500 --composition swissprot
run -s 8 -n 100000 --composition A=1,C=2,G=3,T=4 -a ACGT
run -s 8 --fasta -c 10 -n 800 --composition @"$globins" --upper
run -s 9 --fasta --lengths-from "$globins" --id-prefix rnd_ --lower
run -s 9 --fasta -c 50000 -n 1000 --composition swissprot --upper
file a.fa -s 10 --fasta -c 500 -n 300 --index
file g.ptn -s 10 -c 3 -n 20000000
file h.fa.gz -s 10 --fasta -c 20 -n 1000 --composition swissprot --lower
file a.fa.gz -s 10 --fasta -c 500 -n 300 --index
file b.bgz -s 10 -n 50000000 --index -j 2
file c.fa.gz -s 10 --fasta -c 2000 -n 40 -a ACGT --index
file d.fa.gz -s 10 --fasta -c 50 -n 900 --composition swissprot
for k in 1 2 3 4 7; do
  run shuffle -s 20 -k "$k" "$globins"
  run shuffle -s 20 -k "$k" -j 1 -c 3 mixed.fa
done
run shuffle -s 21 --markov 0 mixed.fa
run shuffle -s 21 --markov 2 -j 2 mixed.fa
run shuffle -s 21 --reverse --id-prefix x_ --id-suffix _y -w 0 --upper mixed.fa
file e.fa.gz shuffle -s 22 -k 2 mixed.fa
for m in reverse pseudo-reverse shuffle; do
  for e in trypsin trypsin/p lys-c arg-c glu-c asp-n chymotrypsin none; do
    run decoy -s 30 -m "$m" -e "$e" "$globins"
  done
  run decoy -s 31 -m "$m" -j 1 mixed.fa
  run decoy -s 31 -m "$m" -j 2 --decoys-only -t REV_ --tag-position suffix -w 0 mixed.fa
done
file f.fa.gz decoy -s 32 -m shuffle mixed.fa
