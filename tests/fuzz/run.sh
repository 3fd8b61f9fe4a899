#!/usr/bin/env bash
# Runs every built fuzzing harness for a while, from its seed corpus.
# Usage: tests/fuzz/run.sh BUILD SECONDS [NAME...]
#   BUILD    the VELK_FUZZ build folder (harnesses in BUILD/tests/fuzz/velk_fuzz_<name>)
#   SECONDS  how long each harness runs
#   NAME     only these harnesses (default: every one built)
# New inputs found go to BUILD/fuzz/corpus/<name> (the seeds in tests/fuzz/corpus stay as
# they are); a crash leaves its input in BUILD/fuzz/artifacts/<name>/ and ends with status 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: tests/fuzz/run.sh BUILD SECONDS [NAME...]}
seconds=${2:?usage: tests/fuzz/run.sh BUILD SECONDS [NAME...]}
shift 2
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for bin in "$build"/tests/fuzz/velk_fuzz_*; do
    [ -x "$bin" ] && names+=("${bin##*/velk_fuzz_}")
  done
fi
[ ${#names[@]} -gt 0 ] || { echo "fuzz: no harness built in $build" >&2; exit 1; }
status=0
for name in "${names[@]}"; do
  bin=$build/tests/fuzz/velk_fuzz_$name
  work=$build/fuzz/corpus/$name
  artifacts=$build/fuzz/artifacts/$name/
  mkdir -p "$work" "$artifacts" "$here/corpus/$name"
  log=$build/fuzz/$name.log
  echo "fuzz: $name for ${seconds}s"
  if "$bin" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts" "$work" "$here/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $name: ${runs:-?} executions, no failure"
  else
    echo "fuzz: $name FAILED (input kept in $artifacts); the end of $log:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
