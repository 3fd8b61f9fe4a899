#!/usr/bin/env bash
# Byte-identical guard: builds a reference commit and the working tree, runs both on a
# matrix of inputs and options, and compares standard output byte for byte.
#
# Usage: bench/guard.sh [--quick] REF [DATA]
#   REF   a commit (built in a temporary git worktree), or a path to a built velk binary
#   DATA  folder with the genome pairs (default: ../shared/data beside the checkout)
#   --quick  leaves out the simulated megabase pairs
# Environment: VELK_NEW (a built binary to test instead of building the working tree),
#   JOBS (parallel runs, default nproc), GUARD_CACHE (where simulated pairs are kept).
# Ends with status 0 when every case is identical, 1 otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; shift; fi
ref=${1:?usage: bench/guard.sh [--quick] REF [DATA]}
data=${2:-$here/../shared/data}
jobs=${JOBS:-$(nproc)}
cache=${GUARD_CACHE:-${TMPDIR:-/tmp}/velk-guard}
mkdir -p "$cache"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_tree() {  # source folder, build folder
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$2" -j "$jobs" --target velk >/dev/null
}

if [ -x "$ref" ] && [ ! -d "$ref" ]; then
  ref_bin=$ref
else
  sha=$(git -C "$here" rev-parse --verify "$ref^{commit}")
  ref_bin=$cache/velk-$sha
  if [ ! -x "$ref_bin" ]; then
    git -C "$here" worktree add --detach "$work/ref" "$sha" >/dev/null 2>&1
    build_tree "$work/ref" "$work/ref-build"
    cp "$work/ref-build/velk" "$ref_bin"
    git -C "$here" worktree remove --force "$work/ref" >/dev/null 2>&1 || true
  fi
fi
if [ -n "${VELK_NEW:-}" ]; then
  new_bin=$VELK_NEW
else
  build_tree "$here" "$work/new-build"
  new_bin=$work/new-build/velk
fi

for f in humanMito.fa mouseMito.fa MT-human.fa MT-orang.fa H_pylori26695_Eslice.fasta \
         H_pyloriJ99_Eslice.fasta B_anthracis_Mslice.fasta B_anthracis_contigs.fasta \
         D_melanogaster_2Rslice.fasta D_pseudoobscura_contigs.fasta; do
  [ -f "$data/$f" ] || { echo "guard: missing $data/$f" >&2; exit 1; }
done

simulate() {  # name, simulate.py arguments...
  local name=$1; shift
  if [ ! -f "$cache/$name/descendant.fa" ]; then
    python3 "$data/../bench/simulate.py" "$@" --outdir "$cache/$name" >/dev/null
  fi
}

# Each case: a name, then velk's arguments (file names relative to $data or the cache).
cases=()
add() { cases+=("$*"); }
mt="$data/humanMito.fa $data/mouseMito.fa"
hp="$data/H_pylori26695_Eslice.fasta $data/H_pyloriJ99_Eslice.fasta"
ba="$data/B_anthracis_contigs.fasta $data/B_anthracis_Mslice.fasta"
ba2="$data/B_anthracis_Mslice.fasta $data/B_anthracis_contigs.fasta"
dm="$data/D_melanogaster_2Rslice.fasta $data/D_pseudoobscura_contigs.fasta"
or="$data/MT-human.fa $data/MT-orang.fa"
for d in 0 1 2 3 4 5; do add mt-d$d -d $d $mt; add hp-d$d -d $d $hp; add ba-d$d -d $d $ba; done
for r in 0 1 2; do add mt-r$r -r $r $mt; add ba-r$r -r $r -d 2 $ba; add dm-r$r -r $r -d 5 $dm; done
add mt-c1 -c 1 $mt
add hp-c1 -c 1 -d 2 $hp
add ba-c1 -c 1 -d 3 $ba
add dm-c2 -c 2 -d 1 $dm
add mt-self -d 1 $data/humanMito.fa
add hp-self -d 2 $data/H_pylori26695_Eslice.fasta
add ba-self -d 3 $data/B_anthracis_contigs.fasta
add ba-S0 -S 0 -d 2 $ba
add ba-S5 -S 5 -d 2 $ba
add ba-S33 -S 33 -d 1 $ba
add ba2-S1 -S 1 -d 2 $ba2
add mt-l -l -d 1 $mt
add or-l -l -d 2 $or
add hp-O -O 5 -d 2 $hp
add ba-O -O 3 -d 3 $ba
add mt-O -O 1 $mt
for s in 70 71 40 52 60 80; do add ba-s$s -s $s -d 3 $ba; add hp-s$s -s $s -d 3 $hp; done
add mt-E -E 1e-5 -d 2 $mt
# PAF, MAF and the standard forms, when the reference has them.
if "$ref_bin" -q -d 7 $mt >/dev/null 2>&1; then
  for d in 6 7; do add mt-d$d -d $d $mt; add ba-d$d -d $d $ba; done
  add hp-F2 -F -d 2 $hp
  add ba-F5 -F -d 5 $ba
fi
add mt-self-c1 -c 1 -d 1 $data/humanMito.fa
add hp-self-c1 -c 1 -d 2 $data/H_pylori26695_Eslice.fasta
add ba-S2-c1 -c 1 -S 2 -d 2 $ba
add hp-T -T 100 -d 2 $data/H_pylori26695_Eslice.fasta
add hp-t -t 2 -d 2 $hp
add mt-p1 -p '##@#--@--##-#--###' -d 3 $mt
add ba-p3 -p '#@#--##--#-##@#,##-#-#@#-##@-##,@@@@@@@@@@@@@@@@' -d 3 $ba
add or-M -M 2 -d 2 $or
# Other costs and a wider delta: the 32-bit vector band (or its scalar fallback) and the
# groups of the diagonal table's bounds.
add hp-i30 -i 30 -d 2 $hp
add hp-i40 -i 40 -a 1 -d 2 $hp
add hp-G -G 10,1 -d 2 $hp
add hp-X -X 40 -d 2 $hp
add ba-C -C 3,-2,-1,-4 -d 2 $ba
add hp-C16 -C 5,-4,-3,-5,-4,6,-4,-3,-2,-4,5,-4,-5,-3,-4,4 -d 2 $hp
add mt-C16big -C 5000,-4000,-3000,-5000,-4000,5000,-4000,-3000,-3000,-4000,5000,-4000,-5000,-3000,-4000,5000 -d 2 $mt
# Threads left over for hit processing: batches on a pool of threads, put back in order.
add hp-P8 -P 8 -d 2 $hp
add hp-P8-O -P 8 -O 5 -d 2 $hp
add hp-self-P8 -P 8 -d 3 $data/H_pylori26695_Eslice.fasta
add dm-P8 -P 8 -r 0 -d 5 $dm
# Records of the first file scanning the second file's window keys from its table.
add ba-l -l -d 2 $ba
add ba-P8 -P 8 -d 3 $ba
# Many short records: the scans that take their hits from the second file's index.
pieces() {  # source, piece length, output
  mkdir -p "$cache"
  [ -f "$3" ] || python3 - "$1" "$2" "$3" <<'PY'
import sys
seq = "".join(l.strip() for l in open(sys.argv[1]) if not l.startswith(">"))
n = int(sys.argv[2])
with open(sys.argv[3], "w") as out:
    for i in range(0, len(seq), n):
        out.write(">p%d\n%s\n" % (i, seq[i:i + n]))
PY
}
pieces "$data/humanMito.fa" 100 "$cache/mt100.fa"
pieces "$data/B_anthracis_Mslice.fasta" 300 "$cache/ba300.fa"
add mt100-d2 -d 2 "$cache/mt100.fa" $data/mouseMito.fa
add mt100-c1 -c 1 -d 3 "$cache/mt100.fa" $data/mouseMito.fa
add mt100-O -O 2 -d 2 "$cache/mt100.fa" $data/mouseMito.fa
add ba300-d2 -d 2 "$cache/ba300.fa" $data/B_anthracis_contigs.fasta
add ba300-d1 -s 52 -d 1 "$cache/ba300.fa" $data/B_anthracis_contigs.fasta
add ba300-self -d 3 "$cache/ba300.fa"
# Short reads as the first file against a genome: reads from both strands with 1 %
# substitutions and a few indels, random reads that match nothing mixed in, reads that
# fall in repeats (several alignments each), -O counted over all the records, -S picking
# one read (a repeat's, a random one's, one past the last), and the reads as the second file.
reads() {  # genome, output, bench/reads.py make options...
  local genome=$1 out=$2; shift 2
  [ -f "$out" ] && return
  python3 "$here/bench/reads.py" make "$genome" "$out.tmp" "${out%.fa}.tsv" "$@"
  mv "$out.tmp" "$out"
}
reads "$data/B_anthracis_Mslice.fasta" "$cache/rdba.fa" --count 1000 --random 100 --seed 1
reads "$data/H_pylori26695_Eslice.fasta" "$cache/rdhp.fa" --count 500 --random 50 --seed 2
reads "$data/B_anthracis_contigs.fasta" "$cache/rdbac.fa" --count 500 --length 100 --seed 3
rdba="$cache/rdba.fa $data/B_anthracis_Mslice.fasta"
add rdba-d2 -d 2 $rdba
add rdba-d1 -d 1 $rdba
add rdba-d3 -d 3 $rdba
add rdba-d5 -d 5 $rdba
add rdba-r0 -r 0 -d 2 $rdba
add rdba-r1 -r 1 -d 2 $rdba
add rdba-c1 -c 1 -d 3 $rdba
add rdba-P1 -P 1 -d 2 $rdba
add rdba-P8 -P 8 -d 2 $rdba
add rdba-O1 -O 1 -d 2 $rdba
add rdba-O50 -O 50 -d 2 $rdba
add rdba-O300-P8 -O 300 -P 8 -d 3 $rdba
add rdba-s4 -s 4 -d 2 $rdba
add rdba-s52-P8 -s 52 -P 8 -d 2 $rdba
add rdba-S1 -S 1 -d 2 $rdba
add rdba-S865 -S 865 -d 1 $rdba
add rdba-S9 -S 9 -d 2 $rdba
add rdba-S1100 -S 1100 -d 2 $rdba
add rdba-S1101 -S 1101 -d 2 $rdba
add rdba-second -d 2 $data/B_anthracis_Mslice.fasta "$cache/rdba.fa"
if "$ref_bin" -q -d 7 $mt >/dev/null 2>&1; then
  add rdba-d6 -d 6 $rdba
  add rdba-d7-P8 -d 7 -P 8 $rdba
  add rdba-F2 -F -d 2 $rdba
fi
add rdhp-d2 -d 2 "$cache/rdhp.fa" $data/H_pyloriJ99_Eslice.fasta
add rdhp-P8-O -P 8 -O 100 -d 3 "$cache/rdhp.fa" $data/H_pyloriJ99_Eslice.fasta
add rdbac-d2 -d 2 "$cache/rdbac.fa" $data/B_anthracis_contigs.fasta
add rdbac-P8-r1 -P 8 -r 1 -d 3 "$cache/rdbac.fa" $data/B_anthracis_contigs.fasta
add rdba-P4-d1 -P 4 -d 1 $rdba

if [ $quick -eq 0 ]; then
  simulate isl2M --length 2000000 --sub 0.25 --indel 0.02 --islands 300 --seed 7
  simulate blk1M --length 1000000 --sub 0.15 --indel 0.02 --seed 8
  add isl2M-d2 -d 2 "$cache/isl2M/ancestor.fa" "$cache/isl2M/descendant.fa"
  add blk1M-d2 -d 2 "$cache/blk1M/ancestor.fa" "$cache/blk1M/descendant.fa"
  add blk1M-d5 -d 5 -r 2 "$cache/blk1M/ancestor.fa" "$cache/blk1M/descendant.fa"
  add blk1M-d1 -d 1 "$cache/blk1M/ancestor.fa" "$cache/blk1M/descendant.fa"
  add blk1M-c1 -c 1 -d 3 "$cache/blk1M/ancestor.fa" "$cache/blk1M/descendant.fa"
  add isl2M-P8 -P 8 -d 2 "$cache/isl2M/ancestor.fa" "$cache/isl2M/descendant.fa"
  add blk1M-P8 -P 8 -r 2 -d 5 "$cache/blk1M/ancestor.fa" "$cache/blk1M/descendant.fa"
  add blk1M-P8-O -P 8 -O 20 -d 2 "$cache/blk1M/ancestor.fa" "$cache/blk1M/descendant.fa"
  # Records long enough to scan window by window, many of them: the second file's window
  # keys read from a table.
  pieces "$cache/blk1M/ancestor.fa" 20000 "$cache/blk1M-20k.fa"
  add blk1M20k-d2 -d 2 "$cache/blk1M-20k.fa" "$cache/blk1M/descendant.fa"
  add blk1M20k-r2 -r 2 -d 5 "$cache/blk1M-20k.fa" "$cache/blk1M/descendant.fa"
  add blk1M20k-O -O 3 -d 2 "$cache/blk1M-20k.fa" "$cache/blk1M/descendant.fa"
  add blk1M20k-c1 -c 1 -d 3 -P 8 "$cache/blk1M-20k.fa" "$cache/blk1M/descendant.fa"
  # A query of more than 4 Mb against a shorter second file: the folded diagonal table.
  simulate isl45M --length 4500000 --sub 0.2 --indel 0.02 --islands 300 --seed 9
  [ -f "$cache/isl45M-slice.fa" ] || python3 - "$cache/isl45M/descendant.fa" "$cache/isl45M-slice.fa" <<'PY'
import sys
seq = "".join(l.strip() for l in open(sys.argv[1]) if not l.startswith(">"))
open(sys.argv[2], "w").write(">slice\n" + seq[1000000:1400000] + "\n")
PY
  add isl45M-d2 -d 2 "$cache/isl45M/ancestor.fa" "$cache/isl45M-slice.fa"
  add isl45M-c1 -c 1 -d 3 "$cache/isl45M/ancestor.fa" "$cache/isl45M-slice.fa"
fi

run_case() {  # binary, output folder, case text
  local bin=$1 dir=$2; shift 2
  set -- $1
  local name=$1; shift
  "$bin" "$@" >"$dir/$name.out" 2>/dev/null
  echo "$?" >"$dir/$name.status"
}
export -f run_case
mkdir -p "$work/ref-out" "$work/new-out"
printf '%s\n' "${cases[@]}" | xargs -P "$jobs" -I{} bash -c 'run_case "$0" "$1" "$2"' "$ref_bin" "$work/ref-out" {}
printf '%s\n' "${cases[@]}" | xargs -P "$jobs" -I{} bash -c 'run_case "$0" "$1" "$2"' "$new_bin" "$work/new-out" {}

differ=0
for c in "${cases[@]}"; do
  name=${c%% *}
  if cmp -s "$work/ref-out/$name.out" "$work/new-out/$name.out" &&
     cmp -s "$work/ref-out/$name.status" "$work/new-out/$name.status"; then
    :
  else
    echo "DIFFERS  $name: velk ${c#* }"
    differ=$((differ + 1))
  fi
done
echo "guard: ${#cases[@]} cases, $differ differ"
[ $differ -eq 0 ]
