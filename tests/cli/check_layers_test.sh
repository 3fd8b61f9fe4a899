#!/usr/bin/env bash
# .ci/check-layers passes on the source tree and fails, naming the file and the edge, on a
# copy of it with one include planted against the order of the layers.
# Usage: check_layers_test.sh SOURCE_DIR
set -uo pipefail
source=$1
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
fail() { echo "layers test: $*" >&2; exit 1; }

cp -r "$source/src" "$copy/src"
bash "$source/.ci/check-layers" "$copy" >/dev/null 2>"$copy/err" || fail "the tree fails: $(cat "$copy/err")"

plant() {  # file, include line, text the message must hold
  printf '%s\n' "$2" >>"$copy/src/$1"
  bash "$source/.ci/check-layers" "$copy" >/dev/null 2>"$copy/err"
  local status=$?
  [ $status -eq 1 ] || fail "status $status with $2 in $1"
  grep -qF "$3" "$copy/err" || fail "no '$3' for $2 in $1: $(cat "$copy/err")"
  cp "$source/src/$1" "$copy/src/$1"
}
plant base/numeric.h '#include "run/run.h"' "src/base/numeric.h includes run/"
plant hits/records.h '#include "align/display.h"' "src/hits/records.h includes align/"
plant stats/karlin.cpp '#include "sequence/fasta.h"' "src/stats/karlin.cpp includes sequence/"
plant output/formats.cpp '#include "run/report.h"' "src/output/formats.cpp includes run/"
echo "check-layers passes the tree and fails every planted edge"
