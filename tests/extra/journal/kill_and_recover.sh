#!/usr/bin/env bash
# Setup.exe /silent installs a package of many files into a folder that holds a file of the
# user's; half-way every Wine process is ended (wineserver -k). The next Setup.exe /silent
# undoes that installation before anything else, says so in its log, and installs another
# program; the folder is left as it was.
# Usage: kill_and_recover.sh SETUP_EXE WORKDIR   (in the test bed: WINEPREFIX and DISPLAY set)
set -euo pipefail
setup="$1"
work="$2"
: "${WINEPREFIX:?run it in the test bed (scripts/winebed.sh)}"
fail() {
  echo "kill_and_recover: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/disc/Data"
cp "$setup" "$work/disc/Setup.exe"
python3 - "$work/disc/Data" <<'PY'
import os, sys, zipfile
data = sys.argv[1]
with zipfile.ZipFile(os.path.join(data, "big.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(3000):
        z.writestr(f"docs/d{i % 30:02}/note{i:04}.txt", f"note {i} of the marsh\r\n" * 100)
    # A long tail, so that the cut comes while the package is still being unpacked.
    zeros = bytes(256 << 20)
    for i in range(4):
        z.writestr(f"zz/zeros{i}.bin", zeros)
with zipfile.ZipFile(os.path.join(data, "small.zip"), "w") as z:
    z.writestr("small.txt", "small")
PY
program() {  # name file
  printf '<PROGRAM>\r\n<NAME>%s</NAME>\r\n<PGMNAME>%s</PGMNAME>\r\n<SIZE>1</SIZE>\r\n' "$1" "$2"
  printf '<SCRIPT>set uninstall: "full"</SCRIPT>\r\n</PROGRAM>\r\n'
}
{ program Big big.zip; program Small small.zip; } >"$work/disc/install.xml"

drive_c="$WINEPREFIX/drive_c"
target="$drive_c/qm_journal_kill"
rm -rf "$target"
mkdir -p "$target/big"
printf 'the user'"'"'s' >"$target/big/mine.txt"
journals() { find "$drive_c/users" -path '*/Quillmarsh/Journals/*' -type f 2>/dev/null; }
[ -z "$(journals)" ] || fail "journals left from before: $(journals)"

wine "$work/disc/Setup.exe" /install Big /dir 'C:\qm_journal_kill\big' /silent \
  /log "Z:$work/first.log" >"$work/first.out" 2>&1 &
first=$!
for _ in $(seq 1 1200); do
  [ "$(find "$target/big" -type f | wc -l)" -ge 300 ] && break
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
wineserver -k >/dev/null 2>&1 || true
wait "$first" 2>/dev/null || true
wineserver -w >/dev/null 2>&1 || true
# The log is begun at the start and gets its result line at the end.
! grep -q '^result:' "$work/first.log" 2>/dev/null ||
  fail "the first installation ended before it was cut: $(cat "$work/first.log")"
left=$(find "$target/big" -type f | wc -l)
[ "$left" -gt 1 ] || fail "nothing was installed before the cut"
[ -n "$(journals)" ] || fail "no journal of the unfinished installation"
echo "cut with $left files in the folder"

# The bed's persistent server again, with Wine's services started here (see winebed.sh).
wineserver -p >/dev/null 2>&1 || true
wineboot >/dev/null 2>&1 || true

status=0
wine "$work/disc/Setup.exe" /install Small /dir 'C:\qm_journal_kill\small' /silent \
  /log "Z:$work/second.log" >"$work/second.out" 2>&1 || status=$?
log=$(tr -d '\r' <"$work/second.log")
echo "$log"
[ "$status" -eq 0 ] || fail "the second installation ended with $status"
# After the log's heading (date, catalogue, program, folder), the undo comes first.
[ "$(grep -m1 -E '^(information|extracted|warning|error):' <<<"$log")" = "information: The installation of Big into C:\\qm_journal_kill\\big did not complete. Everything it had done has been undone." ] ||
  fail "the log does not begin with the undo"
[ "$(tail -n1 <<<"$log")" = "result: 0 installed" ] || fail "Small was not installed"
[ "$(cd "$target/big" && find . -mindepth 1 | sort)" = "./mine.txt" ] ||
  fail "the folder is not as it was: $(cd "$target/big" && find . -mindepth 1 | head)"
[ "$(cat "$target/big/mine.txt")" = "the user's" ] || fail "the user's file changed"
[ "$(cat "$target/small/small.txt")" = "small" ] || fail "small.txt is missing"
[ -z "$(journals)" ] || fail "journals left: $(journals)"
rm -rf "$target" "$work"
echo "undone and installed"
