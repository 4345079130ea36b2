#!/usr/bin/env bash
# An installation folder whose manifest names links: one to a file, one to a folder with a
# file, one to an empty folder, all outside the installation. Wine follows such links as if
# they were what they lead to. Uninst.exe /S must remove the program's own file and never
# anything a link leads to.
# Usage: links.sh WINE_RUN UNINST_EXE WORK_DIR
set -euo pipefail
wine_run="$1"
uninst="$2"
work="$3"
rm -rf "$work"
mkdir -p "$work/install/bin" "$work/outside/folder" "$work/outside/empty"
echo "not ours" >"$work/outside/secret.txt"
echo "not ours" >"$work/outside/folder/kept.txt"
echo "ours" >"$work/install/bin/own.txt"
ln -s "$work/outside/secret.txt" "$work/install/notes.txt"
ln -s "$work/outside/folder" "$work/install/data"
ln -s "$work/outside/empty" "$work/install/cache"
cp "$uninst" "$work/install/Uninst.exe"
# The manifest as an installation writes it: CR LF lines, the items last added first.
printf '%s\r\n' '<?xml version="1.0"?>' '' '<UNINSTALL>' '<NAME>QM link test</NAME>' \
  '<SCPATH></SCPATH>' '<FILES>' '<COUNT>6</COUNT>' '<FILE>notes.txt</FILE>' '<FILE>data\</FILE>' \
  '<FILE>data\kept.txt</FILE>' '<FILE>cache\</FILE>' '<FILE>bin\own.txt</FILE>' '<FILE>bin\</FILE>' \
  '</FILES>' '</UNINSTALL>' >"$work/install/uninst.xml"

code=0
bash "$wine_run" "$work/install/Uninst.exe" /S >"$work/uninst.log" 2>&1 || code=$?
status=0
fail() { echo "$1"; status=1; }
# Links that cannot be removed without what they lead to stay: the removal is incomplete.
[ "$code" = 0 ] || [ "$code" = 1 ] || fail "Uninst.exe /S ended with $code"
[ "$(cat "$work/outside/secret.txt" 2>/dev/null)" = "not ours" ] || fail "the file a link led to is gone"
[ "$(cat "$work/outside/folder/kept.txt" 2>/dev/null)" = "not ours" ] || fail "a file in a linked folder is gone"
[ -d "$work/outside/empty" ] || fail "the empty folder a link led to is gone"
[ ! -e "$work/install/bin/own.txt" ] || fail "the program's own file stays"
[ ! -e "$work/install/uninst.xml" ] || fail "the manifest stays"
if [ $status -ne 0 ]; then
  cat "$work/uninst.log"
  ls -laR "$work"
fi
exit $status
