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
# shellcheck source=bench/peers_lib.sh
. "$here/bench/peers_lib.sh" "$@"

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


install_peers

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
