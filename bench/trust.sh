#!/usr/bin/env bash
# Results a user can trust: calibration, sensitivity, false-positive bases and redundant
# lines, for velk without and with --calibrated, --drop-contained and --split-joins, and
# for blastn (-task blastn -evalue 10) and lastal (E 20, filtered to 10) in the same run.
#
# Usage: bench/trust.sh [--quick] [--no-calibration] [VELK] [DATA]
#   VELK     the velk binary (default build/velk)
#   DATA     the shared data folder; simulate.py is taken from DATA/../bench
#   --quick  2 pairs per calibration row instead of 8, no 4 Mb row
#   --no-calibration  only the island and long-block rows (what --calibrated alone does not set)
#   --calibration-only  only the calibration rows
# Environment: TRUST_CACHE (where the generated pairs are kept), JOBS (parallel runs),
# TRUST_SEED (hashed into every seed: other pairs, default 0), TRUST_4M (4 Mb pairs, default 3),
# TRUST_CAL_TOOLS (the calibration rows' tools, default "velk velk-cal blastn lastal").
# Calibration: mean counts per unrelated pair at E <= 10 / 1 / 0.1 / 0.01 (a calibrated tool
# gives 10 / 1 / 0.1 / 0.01): random 1 Mb pairs at 50 % and 35 % GC, the H. pylori slices
# shuffled in 2-base blocks, random 4 Mb pairs (3). Sensitivity and false-positive bases:
# 1 Mb pairs of 300-bp islands between unrelated spacers (no repeats, no low complexity) at
# 10 to 35 % substitutions. Redundant lines: a 1 Mb pair of long blocks at 15 %.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; shift; fi
calibration=1
if [ "${1:-}" = "--no-calibration" ]; then calibration=0; shift; fi
others=1
if [ "${1:-}" = "--calibration-only" ]; then others=0; shift; fi
cal_tools=${TRUST_CAL_TOOLS:-velk velk-cal blastn lastal}
velk=${1:-$here/build/velk}
data=${2:-$here/../shared/data}
cache=${TRUST_CACHE:-${TMPDIR:-/tmp}/velk-trust}
jobs=${JOBS:-4}
seed=${TRUST_SEED:-0}
pairs4m=${TRUST_4M:-3}
ev=$here/bench/trust_eval.py
simulator=$data/../bench/simulate.py
[ -x "$velk" ] || { echo "trust: no velk binary at $velk" >&2; exit 1; }
[ -f "$simulator" ] || { echo "trust: no simulate.py at $simulator" >&2; exit 1; }
for tool in blastn lastal lastdb; do
  command -v $tool >/dev/null || { echo "trust: $tool is missing (apt-get install ncbi-blast+ last-align)" >&2; exit 1; }
done
# Every sequence's seed is a hash of its row, pair, side and TRUST_SEED: the two sequences of
# a pair, and the pairs of two TRUST_SEED values, never share a seed.
cache=$cache/h$seed
sd() { python3 "$ev" seed "$seed/$1"; }
mkdir -p "$cache"
pairs=8; [ $quick = 1 ] && pairs=2
all3="--calibrated --drop-contained --split-joins"

# Runs one tool of a row on a pair: velk (default options), velk-cal (--calibrated),
# velk-all (all three options), blastn or lastal.
run_tool() {  # tool, first, second, out
  case $1 in
    velk) "$velk" -d 2 -F "$2" "$3" > "$4" 2>/dev/null ;;
    velk-cal) "$velk" --calibrated -d 2 -F "$2" "$3" > "$4" 2>/dev/null ;;
    velk-all) "$velk" $all3 -d 2 -F "$2" "$3" > "$4" 2>/dev/null ;;
    blastn) blastn -task blastn -evalue 10 -outfmt 6 -query "$2" -subject "$3" > "$4" 2>/dev/null ;;
    lastal)
      # lastal's -E counts per square giga-base: lowered to E 20 for this pair, then the
      # E-value column filtered to 10, as the other tools' -E 10.
      [ -f "$3.ldb.prj" ] || lastdb "$3.ldb" "$3"
      local eg2
      eg2=$(python3 -c "import os,sys; print(20e18 / (os.path.getsize(sys.argv[1]) * os.path.getsize(sys.argv[2])))" "$2" "$3")
      lastal -E "$eg2" -f BlastTab "$3.ldb" "$2" | awk -F'\t' '/^#/ || $11 + 0 <= 10' > "$4" ;;
  esac
}
export -f run_tool
export velk all3

mean_counts() {  # tool, pair prefixes...
  local tool=$1; shift
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c "run_tool $tool {}_a.fa {}_b.fa {}.$tool.tsv"
  for p in "$@"; do python3 "$ev" counts "$p.$tool.tsv"; done |
    awk '{a+=$1;b+=$2;c+=$3;d+=$4;n++} END{printf "%6.2f / %5.2f / %5.2f / %5.3f", a/n,b/n,c/n,d/n}'
}

calibration_row() {  # label, pair prefixes...
  local label=$1; shift
  printf '%-30s' "$label"
  for tool in $cal_tools; do printf ' | %s' "$(mean_counts $tool "$@")"; done
  echo
}

if [ $calibration = 1 ]; then
echo "# calibration: mean counts per pair at E <= 10 / 1 / 0.1 / 0.01"
printf '%-30s' "unrelated pair"
for tool in $cal_tools; do printf ' | %-27s' "$tool"; done
echo
for gc in 50 35; do
  list=()
  for s in $(seq 1 $pairs); do
    p=$cache/r${gc}_$s; list+=("$p")
    [ -f "${p}_b.fa" ] || { python3 "$ev" random 1000000 0.$gc "$(sd r$gc/$s/a)" "${p}_a.fa";
                            python3 "$ev" random 1000000 0.$gc "$(sd r$gc/$s/b)" "${p}_b.fa"; }
  done
  calibration_row "random 1 Mb x 1 Mb, $gc % GC" "${list[@]}"
done
list=()
for s in $(seq 1 $pairs); do
  p=$cache/hp_$s; list+=("$p")
  [ -f "${p}_b.fa" ] || { python3 "$ev" shuffle "$data/H_pylori26695_Eslice.fasta" "$(sd hp/$s/a)" "${p}_a.fa";
                          python3 "$ev" shuffle "$data/H_pyloriJ99_Eslice.fasta" "$(sd hp/$s/b)" "${p}_b.fa"; }
done
calibration_row "H. pylori slices, shuffled" "${list[@]}"
if [ $quick = 0 ]; then
  list=()
  for s in $(seq 1 $pairs4m); do
    p=$cache/r4M_$s; list+=("$p")
    [ -f "${p}_b.fa" ] || { python3 "$ev" random 4000000 0.5 "$(sd r4M/$s/a)" "${p}_a.fa";
                            python3 "$ev" random 4000000 0.5 "$(sd r4M/$s/b)" "${p}_b.fa"; }
  done
  calibration_row "random 4 Mb x 4 Mb, 50 % GC ($pairs4m)" "${list[@]}"
fi
echo
fi
[ $others = 1 ] || exit 0

echo "# island pairs, 1 Mb, 300-bp islands: sensitivity / false-positive bases / lines"
printf '%-6s' "subst"
for tool in velk velk-all blastn lastal; do printf ' | %-24s' "$tool"; done
echo
for sub in 10 15 20 25 30 35; do
  d=$cache/isl_$sub
  [ -f "$d/descendant.fa" ] || python3 "$simulator" --length 1000000 --sub 0.$sub --indel 0.02 \
      --islands 300 --repeat-frac 0 --lowcomp-frac 0 --seed "$(sd isl/$sub)" --outdir "$d" >/dev/null
  printf '%-6s' "$sub %"
  for tool in velk velk-all blastn lastal; do
    run_tool $tool "$d/ancestor.fa" "$d/descendant.fa" "$d/$tool.tsv"
    printf ' | %-24s' "$(python3 "$ev" truth "$d/truth.tsv" "$d/$tool.tsv")"
  done
  echo
done

echo
echo "# long blocks, 1 Mb at 15 %: sensitivity / false-positive bases / lines; lines / redundant"
d=$cache/blk
[ -f "$d/descendant.fa" ] || python3 "$simulator" --length 1000000 --sub 0.15 --indel 0.02 \
    --seed "$(sd blk)" --outdir "$d" >/dev/null
for tool in velk velk-all blastn lastal; do
  run_tool $tool "$d/ancestor.fa" "$d/descendant.fa" "$d/$tool.tsv"
  printf '%-9s %s ; %s\n' "$tool" "$(python3 "$ev" truth "$d/truth.tsv" "$d/$tool.tsv")" \
      "$(python3 "$ev" redundant "$d/$tool.tsv")"
done
