#!/bin/sh
# vozur-docgen's own behaviour: --help, an unknown option, and a check that finds a page out of date.
#   docgen_cli.sh VOZUR-DOCGEN DOCS/CLASSES
set -u
docgen=$1
pages=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work" || exit 1

"$docgen" --help >help.txt 2>err.txt || fail "--help exits $?"
grep -q '^usage: vozur-docgen' help.txt || fail "--help prints no usage"
[ ! -e ./--help ] || fail "--help wrote a file named --help"

"$docgen" --bogus >out.txt 2>err.txt
status=$?
[ "$status" -eq 2 ] || fail "an unknown option exits $status, not 2"
grep -q "unknown option '--bogus'" err.txt || fail "an unknown option is not named"
[ ! -e ./--bogus ] || fail "an unknown option wrote a file"

# A copy of the committed pages passes the check; a changed page, a missing one and a page that no
# class gives each fail it.
cp -R "$pages" copy
"$docgen" --check --classes copy 2>err.txt || fail "the committed pages do not pass the check: $(cat err.txt)"
printf 'edited\n' >>copy/Handy.md
"$docgen" --check --classes copy 2>err.txt && fail "a changed page passes the check"
grep -q 'Handy.md does not match' err.txt || fail "the changed page is not named"
rm -rf copy && cp -R "$pages" copy && rm copy/Timer.md
"$docgen" --check --classes copy 2>err.txt && fail "a missing page passes the check"
rm -rf copy && cp -R "$pages" copy && printf '# Gone\n' >copy/Gone.md
"$docgen" --check --classes copy 2>err.txt && fail "a page no class gives passes the check"
grep -q 'Gone.md is a page no class gives' err.txt || fail "the stray page is not named"

# Writing makes the folder match again, and removes the stray page.
"$docgen" --classes copy || fail "writing the pages failed"
[ ! -e copy/Gone.md ] || fail "writing left the stray page"
"$docgen" --check --classes copy 2>err.txt || fail "the written pages do not pass the check: $(cat err.txt)"
echo "vozur-docgen: options and check behave"
