#!/usr/bin/env bash
# Times velk on the larger genome pairs and records CPU time, wall time and peak memory.
# Usage: bench/run.sh [path/to/velk] [data folder]
# The data folder holds the FASTA pairs below (by default the project's shared samples).
set -euo pipefail
velk=${1:-build/velk}
data=${2:-$(dirname "$0")/../../shared/data}
out=$(dirname "$0")/results
mkdir -p "$out"
pairs=(
  "H_pylori26695_Eslice.fasta H_pyloriJ99_Eslice.fasta"
  "B_anthracis_Mslice.fasta B_anthracis_contigs.fasta"
  "D_melanogaster_2Rslice.fasta D_pseudoobscura_contigs.fasta"
  "humanMito.fa mouseMito.fa"
)
printf '%-62s %10s %10s %10s %8s\n' "pair" "cpu(s)" "wall(s)" "peak(MB)" "lines"
for pair in "${pairs[@]}"; do
  set -- $pair
  [ -f "$data/$1" ] && [ -f "$data/$2" ] || { echo "missing $data/$1 or $data/$2" >&2; continue; }
  log="$out/${1%%.*}.time"
  /usr/bin/time -v "$velk" -d 3 "$data/$1" "$data/$2" >"$out/${1%%.*}.out" 2>"$log"
  user=$(awk -F': ' '/User time/{print $2}' "$log")
  sys=$(awk -F': ' '/System time/{print $2}' "$log")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/{print $2}' "$log")
  peak=$(awk -F': ' '/Maximum resident/{printf "%.1f", $2/1024}' "$log")
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
  lines=$(($(wc -l <"$out/${1%%.*}.out") - 1))
  printf '%-62s %10s %10s %10s %8s\n' "velk $1 $2" "$cpu" "$wall" "$peak" "$lines"
done
