#!/usr/bin/env bash
# Installs a built tree into a temporary DESTDIR through the CMake install rules, then runs
# the installed velk and reads the installed manual page.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=/opt/velk-test
fail() { echo "install test: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix "$prefix" >/dev/null
velk=$root$prefix/bin/velk
page=$root$prefix/share/man/man1/velk.1
[ -x "$velk" ] || fail "no executable at $velk"
[ -f "$page" ] || fail "no manual page at $page"
# Nothing may land outside the prefix.
others=$(find "$root" -type f ! -path "$root$prefix/*")
[ -z "$others" ] || fail "installed outside the prefix: $others"

version=$("$velk" -v 2>&1) || fail "velk -v ended with status $?"
[ "$version" = "version 1.14" ] || fail "velk -v printed: $version"

data=$source/tests/data
out=$(cd "$data" && "$velk" -d 3 planted_query.fa planted_subject.fa 2>/dev/null) ||
  fail "the installed velk failed on the planted pair"
[ "$out" = "$(cat "$source/tests/cli/expected/planted_mode3.out")" ] ||
  fail "the installed velk printed another comparison than the expected one"

command -v man >/dev/null || fail "man is missing (Debian package man-db)"
# Warnings of the formatter (bad macros, lines that cannot be broken) go to standard error.
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l warned: $warnings"
text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null)
# An entry for every option of the usage screen, and the sections a reader looks for.
entries=("-h, --help" "-v, --version" "-q, --quiet" "-P, --threads" "-d, --display"
  "-o, --output" "-F, --standard" "-O, --nbO" "-s, --sort" "--dotplot" "-r, --reverse"
  "-S, --nbs" "-l, --lowercase" "-T, --Tandems" "-p, --pattern" "-c, --hitcriterion"
  "-t, --trim" "-m, --mutations" "-i, --indels" "-a, --alpha" "-M, --Matrix" "-C, --Costs"
  "-G, --Gaps" "-X, --Xdrop" "-E, --Expectation" "-L, --Lambda" "-e, --entropy"
  "--first-length" "--second-length" "--first-composition" "-W, --Windows" "-w, --window")
for entry in "${entries[@]}"; do
  grep -q -E "^       $entry( |$)" <<<"$text" || fail "the manual page has no entry for $entry"
done
# And one for every option the installed velk's usage screen lists, present or future.
listed=$("$velk" -h 2>&1 | grep -oE '^ {6}-[-A-Za-z]+' | tr -d ' ' | sort -u)
[ -n "$listed" ] || fail "no option found in the usage screen"
for option in $listed; do
  grep -q -E "^       $option(,| |$)" <<<"$text" || fail "the manual page has no entry for $option"
done
for word in "EXIT STATUS" EXAMPLES "OUTPUT FORMATS" PAF MAF gzip "standard input"; do
  grep -q -e "$word" <<<"$text" || fail "the manual page does not mention $word"
done
echo "installed and read: $velk, $page"
