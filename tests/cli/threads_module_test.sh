#!/usr/bin/env bash
# One module owns the threads: no source file but src/base/parallel.* starts one.
# Usage: threads_module_test.sh SOURCE_DIR
set -uo pipefail
found=$(grep -rnE 'std::thread\b|std::jthread|pthread_create|std::async' "$1/src" |
        grep -v "^$1/src/base/parallel\.")
if [ -n "$found" ]; then
  echo "threads started outside src/base/parallel:" >&2
  echo "$found" >&2
  exit 1
fi
echo "only src/base/parallel starts threads"
