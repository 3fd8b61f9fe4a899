#!/usr/bin/env bash
# Times the sharded workflow against the single run: a first file of 100 records of 50 kb
# (the simulated 5 Mb ancestor cut in pieces) against the 5 Mb descendant genome, with
# snakemake --cores CORES and SHARDS shards; checks that the merged output is the single
# run's and prints both wall times and their ratio.
# Usage: bench/workflow.sh [path/to/velk] [cores (4)] [shards (8)] [rounds (3)]
# Needs snakemake and the pair generator ../shared/bench/simulate.py beside the checkout
# (or SIMULATE=path); the pair is kept in ${BENCH_CACHE:-/tmp/velk-workflow-bench}.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
velk=$(realpath "${1:-$here/build/velk}")
cores=${2:-4}
shards=${3:-8}
rounds=${4:-3}
simulate=${SIMULATE:-$here/../shared/bench/simulate.py}
cache=${BENCH_CACHE:-/tmp/velk-workflow-bench}
missing=()
[ -x "$velk" ] || missing+=("the velk binary $velk (build it with make velk)")
command -v snakemake >/dev/null || missing+=("snakemake (Debian package snakemake)")
[ -f "$simulate" ] || missing+=("the pair generator $simulate (or SIMULATE=path)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/workflow.sh: cannot run, missing:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
mkdir -p "$cache"
if [ ! -f "$cache/first100.fa" ]; then
  python3 "$simulate" --length 5000000 --sub 0.15 --indel 0.02 --seed 8 --outdir "$cache/blk5M" \
    >/dev/null
  python3 - "$cache" <<'PY'
import sys
folder = sys.argv[1]
with open(f"{folder}/blk5M/ancestor.fa") as f:
    seq = "".join(l.strip() for l in f if not l.startswith(">"))
with open(f"{folder}/first100.fa.tmp", "w") as out:
    for i in range(100):
        s = seq[i * 50000 : (i + 1) * 50000]
        out.write(f">rec{i + 1:03d}\n")
        out.writelines(s[j : j + 60] + "\n" for j in range(0, len(s), 60))
PY
  mv "$cache/first100.fa.tmp" "$cache/first100.fa"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '%-6s %10s %10s %7s\n' round single workflow ratio
for r in $(seq "$rounds"); do
  t0=$(date +%s.%N)
  "$velk" -d 2 "$cache/first100.fa" "$cache/blk5M/descendant.fa" >single.out 2>single.err
  t1=$(date +%s.%N)
  rm -rf merged.txt merged.txt.shards
  snakemake -s "$here/workflow/Snakefile" --cores "$cores" --quiet --config \
    first="$cache/first100.fa" second="$cache/blk5M/descendant.fa" shards="$shards" \
    options="-d 2" out=merged.txt velk="$velk" >snakemake.log 2>&1
  t2=$(date +%s.%N)
  cmp -s merged.txt single.out || { echo "round $r: the merged output differs" >&2; exit 1; }
  awk -v r="$r" -v a="$t0" -v b="$t1" -v c="$t2" \
    'BEGIN { printf "%-6s %10.2f %10.2f %7.3f\n", r, b - a, c - b, (c - b) / (b - a) }'
done
