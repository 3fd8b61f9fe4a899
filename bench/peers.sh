#!/usr/bin/env bash
# Side-by-side benchmark: velk (without a preset, then with each preset) and, in the same
# run, blastn (-task blastn, after makeblastdb), lastal (after lastdb) and minimap2 (-x asm20
# -c) on simulated pairs, with CPU time, wall time, peak resident memory, the sensitivity and
# the false-positive bases against the simulator's truth (bench/truth_score.py), and the
# ratios velk / peer. The row "floor" is bench/scan_floor.cpp: only the seed-hit scan of the
# default seeds, each hit reading and writing its diagonals, with no chains and no
# alignments (a bound below any search by them). After each pair, one line per velk row
# gives its CPU and peak memory over each peer's and its sensitivity minus the best peer's.
#
# Usage: bench/peers.sh [--scale | --full | --reads] [VELK] [DATA]
#   VELK     the velk binary (default build/velk)
#   DATA     the shared data folder; simulate.py is taken from DATA/../bench
#   --scale  velk alone on island pairs of 1, 5 and 10 Mb (memory and time as work grows)
#   --full   the pairs the presets are judged on: 300-bp islands at 25 % and 30 % of 2, 5,
#            10 and 20 Mb, and 5 Mb long blocks at 10 % and 15 % (hours: velk without a
#            preset takes about ten minutes on a 20 Mb pair, blastn as long on a block pair)
#   --reads  reads against a genome instead: bench/peers_reads.sh (see there)
# Environment: PEERS_CACHE (where the simulated pairs are kept), VELK_ARGS (default -d 2;
#   the output must stay a tabular mode for the sensitivity), PEERS_PRESETS (default
#   "fast near": the presets given a row of their own), PEERS_DEFAULT (default 1; 0 leaves
#   out velk's row without a preset and the floor row, which take most of a --full run).
# The peers are installed with apt-get when missing; they serve for this comparison only.
# Ratios are only meaningful within one run on one machine: load moves them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--reads" ]; then shift; exec bash "$here/bench/peers_reads.sh" "$@"; fi
scale=0
full=0
if [ "${1:-}" = "--scale" ]; then scale=1; shift; fi
if [ "${1:-}" = "--full" ]; then full=1; shift; fi
presets=${PEERS_PRESETS-fast near}
default_row=${PEERS_DEFAULT:-1}
score=$here/bench/truth_score.py
# shellcheck source=bench/peers_lib.sh
. "$here/bench/peers_lib.sh" "$@"

# Sensitivity and false-positive bases of the last command's output (format: velk,
# blasttab or paf), or "-" when the pair has no truth.
truth() {  # pair folder, format
  if [ -f "$1/truth.tsv" ]; then
    python3 "$score" "$1/truth.tsv" "$2" "$work/out"
  else
    echo "- -"
  fi
}

row() {  # pair, tool, velk cpu, velk wall, velk rss (0 for velk's own row), sens fp
  local ratio=""
  if [ "$3" != 0 ]; then
    ratio=$(awk -v c="$3" -v w="$4" -v r="$5" -v pc="$m_cpu" -v pw="$m_wall" -v pr="$m_rss" \
      'BEGIN { printf "%6.2f %6.2f %6.2f", c / pc, w / pw, r / pr }')
  fi
  printf '%-10s %-12s %9s %9s %9s %9.1f %7s %10s   %s\n' "$1" "$2" "$m_cpu" "$m_wall" "$m_sys" \
    "$(awk -v r="$m_rss" 'BEGIN { print r / 1024 }')" ${6:-- -} "$ratio"
}

velk_row() {  # pair name, pair folder, label, extra velk arguments...
  local name=$1 dir=$2 label=$3; shift 3
  m_cpu=0 m_sys=0 m_wall=0 m_rss=0
  # shellcheck disable=SC2086
  measure "$velk" $velk_args "$@" "$dir/ancestor.fa" "$dir/descendant.fa"
  local found
  found=$(truth "$dir" velk)
  row "$name" "$label" 0 0 0 "$found"
  results+=("$label $m_cpu $m_rss $found $m_wall")
}

# The peers' results of the pair, then one line per velk row: its CPU and peak memory over
# each peer's, and its sensitivity minus the best peer's.
ratios() {  # pair name
  local v p best
  best=$(printf '%s\n' "${peer_results[@]}" | awk '$4 != "-" && $4 > b { b = $4 } END { print b + 0 }')
  for v in "${results[@]}"; do
    printf '%-10s %-12s' "$1" "${v%% *}"
    for p in "${peer_results[@]}"; do
      awk -v v="$v" -v p="$p" 'BEGIN { split(v, a, " "); split(p, b, " ");
        printf "  cpu/%s %5.2f rss/%s %5.2f", b[1], a[2] / b[2], b[1], a[3] / b[3] }'
    done
    awk -v v="$v" -v b="$best" 'BEGIN { split(v, a, " "); if (a[4] != "-") printf "  sens-best %+.4f", a[4] - b }'
    printf '\n'
  done
}

if [ $scale -eq 1 ]; then
  printf '%-10s %-12s %9s %9s %9s %9s %7s %10s\n' pair tool cpu_s wall_s sys_s rss_MB sens fp_bases
  for mb in 1 5 10; do
    simulate "isl${mb}M" --length "${mb}000000" --sub 0.25 --indel 0.02 --islands 300 --seed 7
    results=()
    velk_row "isl${mb}M" "$cache/isl${mb}M" velk
  done
  exit 0
fi

install_peers

g++ -std=c++20 -O3 -DNDEBUG -o "$work/scan_floor" "$here/bench/scan_floor.cpp"

if [ $full -eq 1 ]; then
  pairs=()
  for mb in 2 5 10 20; do
    for sub in 25 30; do
      simulate "isl${mb}M-$sub" --length "${mb}000000" --sub "0.$sub" --indel 0.02 --islands 300 \
        --seed "9$mb$sub"
      pairs+=("isl${mb}M-$sub")
    done
  done
  for sub in 10 15; do
    simulate "blk5M-$sub" --length 5000000 --sub "0.$sub" --indel 0.02 --seed "95$sub"
    pairs+=("blk5M-$sub")
  done
else
  simulate isl2M --length 2000000 --sub 0.25 --indel 0.02 --islands 300 --seed 7
  simulate isl5M --length 5000000 --sub 0.25 --indel 0.02 --islands 300 --seed 7
  simulate blk5M --length 5000000 --sub 0.15 --indel 0.02 --seed 8
  pairs=(isl2M isl5M blk5M)
fi

printf '%-10s %-12s %9s %9s %9s %9s %7s %10s   %s\n' pair tool cpu_s wall_s sys_s rss_MB sens fp_bases \
  "velk/peer: cpu wall rss"
for pair in "${pairs[@]}"; do
  dir=$cache/$pair
  a=$dir/ancestor.fa
  d=$dir/descendant.fa
  results=()
  peer_results=()
  if [ "$default_row" != 0 ]; then velk_row "$pair" "$dir" velk; fi
  for preset in $presets; do
    velk_row "$pair" "$dir" "velk-$preset" --preset "$preset"
  done
  # The peers' rows compare with the first velk row.
  read -r _ v_cpu v_rss _ _ v_wall <<<"${results[0]}"
  if [ "$default_row" != 0 ]; then
    m_cpu=0 m_sys=0 m_wall=0 m_rss=0
    measure "$work/scan_floor" "$a" "$d"
    row "$pair" floor "$v_cpu" "$v_wall" "$v_rss"
  fi

  m_cpu=0 m_sys=0 m_wall=0 m_rss=0
  measure makeblastdb -in "$a" -dbtype nucl -out "$work/blastdb"
  measure blastn -task blastn -query "$d" -db "$work/blastdb" -outfmt 6 -num_threads 1
  found=$(truth "$dir" blasttab)
  row "$pair" blastn "$v_cpu" "$v_wall" "$v_rss" "$found"
  peer_results+=("blastn $m_cpu $m_rss $found")

  m_cpu=0 m_sys=0 m_wall=0 m_rss=0
  measure lastdb "$work/lastdb" "$a"
  measure lastal -f BlastTab "$work/lastdb" "$d"
  found=$(truth "$dir" blasttab)
  row "$pair" lastal "$v_cpu" "$v_wall" "$v_rss" "$found"
  peer_results+=("lastal $m_cpu $m_rss $found")

  m_cpu=0 m_sys=0 m_wall=0 m_rss=0
  measure minimap2 -x asm20 -c -t 1 "$a" "$d"
  found=$(truth "$dir" paf)
  row "$pair" minimap2 "$v_cpu" "$v_wall" "$v_rss" "$found"
  peer_results+=("minimap2 $m_cpu $m_rss $found")
  ratios "$pair"
done
echo "velk: $velk $velk_args (its own default thread count); peers on one thread"
echo "sens: share of the truth's homologous ancestor bases aligned at their place;" \
  "fp_bases: aligned ancestor bases at no true place (bench/truth_score.py)"
