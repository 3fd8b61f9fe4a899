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
# Check everything first: a bench with a pair left out would read as a complete one.
missing=()
[ -x "$velk" ] || missing+=("the velk binary $velk (build it with make velk)")
[ -x /usr/bin/time ] || missing+=("/usr/bin/time (Debian package time)")
for pair in "${pairs[@]}"; do
  for file in $pair; do
    [ -f "$data/$file" ] || missing+=("$data/$file")
  done
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/run.sh: cannot run, missing:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  echo "usage: bench/run.sh [path/to/velk] [data folder], or make bench DATA=folder" >&2
  exit 1
fi
printf '%-62s %10s %10s %10s %8s\n' "pair" "cpu(s)" "wall(s)" "peak(MB)" "lines"
for pair in "${pairs[@]}"; do
  set -- $pair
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
