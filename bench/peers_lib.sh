# The pieces bench/peers.sh and bench/peers_reads.sh share, sourced with the arguments left
# after their own flags ([VELK] [DATA]) once $here is set: the binary, the data, the cache of
# simulated pairs and a work folder removed at exit.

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
  m_sys=$(awk -v a="${m_sys:-0}" -v s="$sys" 'BEGIN { printf "%.2f", a + s }')
  m_wall=$(awk -v a="$m_wall" -v w="$wall" 'BEGIN { printf "%.2f", a + w }')
  [ "$rss" -gt "$m_rss" ] && m_rss=$rss
  return 0
}

# The peers, installed with apt-get when missing: they serve for the comparison only.
install_peers() {
  local missing=()
  command -v blastn >/dev/null || missing+=(ncbi-blast+)
  command -v lastal >/dev/null || missing+=(last-align)
  command -v minimap2 >/dev/null || missing+=(minimap2)
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y "${missing[@]}" >/dev/null
  fi
}
