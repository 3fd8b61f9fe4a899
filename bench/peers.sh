#!/usr/bin/env bash
# Side-by-side benchmark: velk and, in the same run, blastn (-task blastn, after
# makeblastdb), lastal (after lastdb) and minimap2 (-x asm20 -c) on simulated pairs, with
# CPU time, wall time, peak resident memory and the ratios velk / peer. The row "floor" is
# bench/scan_floor.cpp: only the seed-hit scan of the default seeds, each hit reading and
# writing its diagonals, with no chains and no alignments (a bound below any search by them).
#
# Usage: bench/peers.sh [--scale] [VELK] [DATA]
#   VELK     the velk binary (default build/velk)
#   DATA     the shared data folder; simulate.py is taken from DATA/../bench
#   --scale  velk alone on island pairs of 1, 5 and 10 Mb (memory and time as work grows)
# Environment: PEERS_CACHE (where the simulated pairs are kept), VELK_ARGS (default -d 2).
# The peers are installed with apt-get when missing; they serve for this comparison only.
# Ratios are only meaningful within one run on one machine: load moves them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
scale=0
if [ "${1:-}" = "--scale" ]; then scale=1; shift; fi
velk=${1:-$here/build/velk}
data=${2:-$here/../shared/data}
cache=${PEERS_CACHE:-${TMPDIR:-/tmp}/velk-peers}
velk_args=${VELK_ARGS:--d 2}
[ -x "$velk" ] || { echo "peers: no velk binary at $velk" >&2; exit 1; }
simulator=$data/../bench/simulate.py
[ -f "$simulator" ] || { echo "peers: no simulate.py at $simulator" >&2; exit 1; }
mkdir -p "$cache"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

simulate() {  # name, simulate.py arguments...
  local name=$1; shift
  if [ ! -f "$cache/$name/descendant.fa" ]; then
    python3 "$simulator" "$@" --outdir "$cache/$name" >/dev/null
  fi
}

# Runs a command under /usr/bin/time and adds its CPU seconds, wall seconds and peak
# resident kilobytes to the totals of the current measurement (m_cpu, m_wall, m_rss).
measure() {
  local log=$work/time.log
  /usr/bin/time -f '%U %S %e %M' -o "$log" "$@" >"$work/out" 2>"$work/err" || {
    echo "peers: failed: $*" >&2; tail -3 "$work/err" >&2; return 1; }
  read -r user sys wall rss <"$log"
  m_cpu=$(awk -v a="$m_cpu" -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", a + u + s }')
  m_wall=$(awk -v a="$m_wall" -v w="$wall" 'BEGIN { printf "%.2f", a + w }')
  [ "$rss" -gt "$m_rss" ] && m_rss=$rss
  return 0
}

row() {  # pair, tool, velk cpu, velk wall, velk rss (0 for velk's own row)
  local ratio=""
  if [ "$3" != 0 ]; then
    ratio=$(awk -v c="$3" -v w="$4" -v r="$5" -v pc="$m_cpu" -v pw="$m_wall" -v pr="$m_rss" \
      'BEGIN { printf "%6.2f %6.2f %6.2f", c / pc, w / pw, r / pr }')
  fi
  printf '%-10s %-10s %9s %9s %9.1f   %s\n' "$1" "$2" "$m_cpu" "$m_wall" \
    "$(awk -v r="$m_rss" 'BEGIN { print r / 1024 }')" "$ratio"
}

velk_row() {  # pair name, first file, second file
  m_cpu=0 m_wall=0 m_rss=0
  # shellcheck disable=SC2086
  measure "$velk" $velk_args "$2" "$3"
  v_cpu=$m_cpu v_wall=$m_wall v_rss=$m_rss
  row "$1" velk 0
}

if [ $scale -eq 1 ]; then
  printf '%-10s %-10s %9s %9s %9s\n' pair tool cpu_s wall_s rss_MB
  for mb in 1 5 10; do
    simulate "isl${mb}M" --length "${mb}000000" --sub 0.25 --indel 0.02 --islands 300 --seed 7
    velk_row "isl${mb}M" "$cache/isl${mb}M/ancestor.fa" "$cache/isl${mb}M/descendant.fa"
  done
  exit 0
fi

missing=()
command -v blastn >/dev/null || missing+=(ncbi-blast+)
command -v lastal >/dev/null || missing+=(last-align)
command -v minimap2 >/dev/null || missing+=(minimap2)
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y "${missing[@]}" >/dev/null
fi

g++ -std=c++20 -O3 -DNDEBUG -o "$work/scan_floor" "$here/bench/scan_floor.cpp"

simulate isl2M --length 2000000 --sub 0.25 --indel 0.02 --islands 300 --seed 7
simulate isl5M --length 5000000 --sub 0.25 --indel 0.02 --islands 300 --seed 7
simulate blk5M --length 5000000 --sub 0.15 --indel 0.02 --seed 8

printf '%-10s %-10s %9s %9s %9s   %s\n' pair tool cpu_s wall_s rss_MB "velk/peer: cpu wall rss"
for pair in isl2M isl5M blk5M; do
  a=$cache/$pair/ancestor.fa
  d=$cache/$pair/descendant.fa
  velk_row "$pair" "$a" "$d"

  m_cpu=0 m_wall=0 m_rss=0
  measure "$work/scan_floor" "$a" "$d"
  row "$pair" floor "$v_cpu" "$v_wall" "$v_rss"

  m_cpu=0 m_wall=0 m_rss=0
  measure makeblastdb -in "$a" -dbtype nucl -out "$work/blastdb"
  measure blastn -task blastn -query "$d" -db "$work/blastdb" -outfmt 6 -num_threads 1
  row "$pair" blastn "$v_cpu" "$v_wall" "$v_rss"

  m_cpu=0 m_wall=0 m_rss=0
  measure lastdb "$work/lastdb" "$a"
  measure lastal "$work/lastdb" "$d"
  row "$pair" lastal "$v_cpu" "$v_wall" "$v_rss"

  m_cpu=0 m_wall=0 m_rss=0
  measure minimap2 -x asm20 -c -t 1 "$a" "$d"
  row "$pair" minimap2 "$v_cpu" "$v_wall" "$v_rss"
done
echo "velk: $velk $velk_args (its own default thread count); peers on one thread"
