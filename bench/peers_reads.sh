#!/usr/bin/env bash
# Reads against a genome, side by side (bench/peers.sh --reads runs this): 150-bp reads with
# 1 % errors (bench/reads.py), cut from both strands of the simulated 5 Mb genome blk5M, as
# the first file against it: velk, blastn (-task blastn -evalue 10, after makeblastdb),
# lastal (after lastdb) and minimap2 -x sr, with CPU, wall and system time, peak resident
# memory, the reads each places (an alignment on the read's strand overlapping its origin)
# and the ratios velk / peer.
#
# Usage: bench/peers_reads.sh [VELK] [DATA]
#   VELK     the velk binary (default build/velk)
#   DATA     the shared data folder; simulate.py is taken from DATA/../bench
# Environment: PEERS_CACHE (where the simulated pairs are kept), VELK_ARGS (default -d 2),
#   PEERS_READS (the read counts, default "1000 20000").
# The peers are installed with apt-get when missing; they serve for this comparison only.
# Ratios are only meaningful within one run on one machine: load moves them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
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

# Runs a command under /usr/bin/time and adds its CPU seconds (user and system), system
# seconds, wall seconds and peak resident kilobytes to the totals of the current
# measurement (m_cpu, m_sys, m_wall, m_rss).
measure() {
  local log=$work/time.log
  /usr/bin/time -f '%U %S %e %M' -o "$log" "$@" >"$work/out" 2>"$work/err" || {
    echo "peers: failed: $*" >&2; tail -3 "$work/err" >&2; return 1; }
  read -r user sys wall rss <"$log"
  m_cpu=$(awk -v a="$m_cpu" -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", a + u + s }')
  m_sys=$(awk -v a="$m_sys" -v s="$sys" 'BEGIN { printf "%.2f", a + s }')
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
  local placed=""
  placed=$(printf ' %7s' "$m_placed")
  printf '%-10s %-10s %9s %9s %9s %9.1f%s   %s\n' "$1" "$2" "$m_cpu" "$m_wall" "$m_sys" \
    "$(awk -v r="$m_rss" 'BEGIN { print r / 1024 }')" "$placed" "$ratio"
}

header() {
  local placed=""
  placed=$(printf ' %7s' placed)
  printf '%-10s %-10s %9s %9s %9s %9s%s   %s\n' pair tool cpu_s wall_s sys_s rss_MB "$placed" "$1"
}

velk_row() {  # pair name, first file, second file
  m_cpu=0 m_sys=0 m_wall=0 m_rss=0
  # shellcheck disable=SC2086
  measure "$velk" $velk_args "$2" "$3"
  v_cpu=$m_cpu v_wall=$m_wall v_rss=$m_rss
  row "$1" velk 0
}


missing=()
command -v blastn >/dev/null || missing+=(ncbi-blast+)
command -v lastal >/dev/null || missing+=(last-align)
command -v minimap2 >/dev/null || missing+=(minimap2)
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y "${missing[@]}" >/dev/null
fi

  simulate blk5M --length 5000000 --sub 0.15 --indel 0.02 --seed 8
  genome=$cache/blk5M/ancestor.fa
  # The reads of the last output ($work/out) that lie on their origin.
  placed() { m_placed=$(python3 "$here/bench/reads.py" placed "$truth" "$1" "$work/out"); }
  header "velk/peer: cpu wall rss"
  for n in ${PEERS_READS:-1000 20000}; do
    pair=rd$n
    fa=$cache/$pair.fa
    truth=$cache/$pair.tsv
    if [ ! -f "$fa" ]; then
      python3 "$here/bench/reads.py" make "$genome" "$fa.tmp" "$truth" --count "$n" --seed 1
      mv "$fa.tmp" "$fa"
    fi

    m_cpu=0 m_sys=0 m_wall=0 m_rss=0
    # shellcheck disable=SC2086
    measure "$velk" $velk_args "$fa" "$genome"
    placed tab
    v_cpu=$m_cpu v_wall=$m_wall v_rss=$m_rss
    row "$pair" velk 0

    m_cpu=0 m_sys=0 m_wall=0 m_rss=0
    measure makeblastdb -in "$genome" -dbtype nucl -out "$work/blastdb"
    measure blastn -task blastn -evalue 10 -query "$fa" -db "$work/blastdb" -outfmt 6 \
      -num_threads 1
    placed tab
    row "$pair" blastn "$v_cpu" "$v_wall" "$v_rss"

    m_cpu=0 m_sys=0 m_wall=0 m_rss=0
    measure lastdb "$work/lastdb" "$genome"
    measure lastal -f BlastTab "$work/lastdb" "$fa"
    placed tab
    row "$pair" lastal "$v_cpu" "$v_wall" "$v_rss"

    m_cpu=0 m_sys=0 m_wall=0 m_rss=0
    measure minimap2 -x sr -t 1 "$genome" "$fa"
    placed paf
    row "$pair" minimap2 "$v_cpu" "$v_wall" "$v_rss"
  done
  echo "velk: $velk $velk_args (its own default thread count); peers on one thread;" \
    "pair rdN: N reads"
