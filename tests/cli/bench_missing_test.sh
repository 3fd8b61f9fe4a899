#!/usr/bin/env bash
# bench/run.sh without its genome pairs must say what is missing and end with status 1,
# before timing anything.
# Usage: bench_missing_test.sh VELK SOURCE_DIR
set -uo pipefail
velk=$1
source=$2
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
fail() { echo "bench test: $*" >&2; exit 1; }

# One pair present, the others missing: nothing may run.
cp "$source/examples/humanMito.fa" "$source/examples/mouseMito.fa" "$empty/"
out=$(bash "$source/bench/run.sh" "$velk" "$empty" 2>"$empty/err")
status=$?
[ $status -eq 1 ] || fail "status $status instead of 1"
[ -z "$out" ] || fail "printed a table without the data: $out"
for file in H_pylori26695_Eslice.fasta B_anthracis_contigs.fasta D_pseudoobscura_contigs.fasta; do
  grep -q "$empty/$file" "$empty/err" || fail "does not name $file: $(cat "$empty/err")"
done
! grep -q "humanMito.fa" "$empty/err" || fail "names a file that is there"

bash "$source/bench/run.sh" "$empty/no-velk" "$empty" 2>"$empty/err" >/dev/null
status=$?
[ $status -eq 1 ] || fail "status $status without the binary"
grep -q "no-velk" "$empty/err" || fail "does not name the missing binary"
echo "bench/run.sh refuses to run without its data"
