#!/usr/bin/env bash
# Usage: catalogue_commands.sh QMTOOL CATALOGUE
set -euo pipefail
qmtool="$1"
catalogue="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Encrypting gives every line a CR LF; decrypting gives back exactly that text.
sed 's/\r$//' "$catalogue" | sed 's/$/\r/' >"$work/plain.xml"
"$qmtool" encrypt --password "pass word" "$catalogue" "$work/disc.dat"
cmp -s "$work/plain.xml" "$work/disc.dat" && fail "the .dat file holds the plain text"
"$qmtool" decrypt --password "pass word" "$work/disc.dat" "$work/back.xml"
cmp "$work/plain.xml" "$work/back.xml" || fail "decrypt does not give back the catalogue"

# The same catalogue dumps the same, plain or encrypted, but for the flag.
"$qmtool" dump "$catalogue" >"$work/plain.json"
"$qmtool" dump --password "pass word" "$work/disc.dat" >"$work/dat.json"
grep -q '"encrypted": false' "$work/plain.json" || fail "plain dump not marked plain"
grep -q '"encrypted": true' "$work/dat.json" || fail "encrypted dump not marked encrypted"
diff <(grep -v '"encrypted"' "$work/plain.json") <(grep -v '"encrypted"' "$work/dat.json") ||
  fail "plain and encrypted dumps differ"
for member in '"caption": ' '"handle": ' '"taskbar": "Quillmarsh 2.3.1"' '"messages": [' \
  '"icons": [' '"settings": {' '"texts": {' '"nodes": [' '"entry": {' '"ActionCaption": '; do
  grep -qF "$member" "$work/plain.json" || fail "dump lacks $member"
done

# Unusable catalogues: Setup's own message and exit status 1.
expect_error() {
  local want="$1"
  shift
  local out status=0
  out=$("$qmtool" "$@" 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 1 ] || fail "exit status $status for: $*"
  [ "$out" = "$want" ] || fail "message '$out' instead of '$want'"
}
: >"$work/empty.xml"
expect_error "Input file empty!" dump "$work/empty.xml"
expect_error "Password not valid!" dump --password "pass word " "$work/disc.dat"
expect_error "Unable to open missing.xml!" dump "$work/missing.xml"
# lint: the demo disc is clean; a broken catalogue gets one line per finding and status 2 for
# errors, 1 for warnings alone; --fix-sizes writes the measured sizes into a copy.
out=$("$qmtool" lint "$catalogue") || fail "lint of the demo disc: status $?"
[ -z "$out" ] || fail "lint of the demo disc: $out"
mkdir -p "$work/disc/Data"
(cd "$work/disc/Data" && head -c 204800 /dev/zero >p.bin && zip -q p.zip p.bin && rm p.bin)
printf '<PROGRAM>\n<NAME>P\n<PGMNAME>p.zip\n<SIZE>50</SIZE>\n</PROGRAM>\n' >"$work/disc/warn.xml"
status=0
out=$("$qmtool" lint --fix-sizes "$work/disc/fixed.xml" "$work/disc/warn.xml") || status=$?
[ "$status" -eq 1 ] || fail "lint status $status for warnings alone"
[ "$out" = "$work/disc/warn.xml:4: warning: SIZE 50 KB is far from the 200 KB the package unpacks to" ] ||
  fail "lint said: $out"
[ "$(sed -n 4p "$work/disc/fixed.xml")" = "<SIZE>200</SIZE>" ] || fail "--fix-sizes did not fix"
"$qmtool" lint "$work/disc/fixed.xml" >/dev/null || fail "the fixed catalogue is not clean"
printf '<PROGRAM>\n<NAME>P\n<PGMNAME>q.zip\n</PROGRAM>\n' >"$work/disc/err.xml"
status=0
out=$("$qmtool" lint "$work/disc/err.xml") || status=$?
[ "$status" -eq 2 ] || fail "lint status $status for an error"
[ "$out" = "$work/disc/err.xml:3: error: the program file \"Data\\q.zip\" is not there" ] ||
  fail "lint said: $out"
echo "qmtool catalogue commands: all checks passed"
