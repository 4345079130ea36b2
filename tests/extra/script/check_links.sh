#!/usr/bin/env bash
# Lets the Windows test runner create a desktop and a Start-menu shortcut through a script,
# then reads both .lnk files with lnkinfo and checks their target and working directory.
# Usage: check_links.sh WINE_RUN RUNNER_EXE OUT_DIR
set -euo pipefail
wine_run="$1"
runner="$2"
out="$3"
rm -rf "$out"
mkdir -p "$out"
export QM_LINK_EXPORT_DIR="Z:${out//\//\\}"
if ! bash "$wine_run" "$runner" --gtest_filter='*ShortcutsOnTheDesktopAndInTheStartMenu*' \
  >"$out/runner.log" 2>&1; then
  cat "$out/runner.log"
  exit 1
fi
if [ ! -f "$out/expected.txt" ]; then
  echo "the runner exported no links"; cat "$out/runner.log"; exit 1
fi
target="$(sed -n 1p "$out/expected.txt")"
workdir="$(sed -n 2p "$out/expected.txt")"
if [ -z "$target" ] || [ -z "$workdir" ]; then echo "expected.txt is incomplete"; exit 1; fi
status=0
for link in desktop startmenu; do
  lnkinfo "$out/$link.lnk" >"$out/$link.txt" 2>&1 || { cat "$out/$link.txt"; status=1; continue; }
  # lnkinfo prints "Name<tab>: value" lines; compare values without regard to case.
  field() { grep -i "^[[:space:]]*$1[[:space:]]*:" "$out/$link.txt" | head -n1 | sed 's/^[^:]*:[[:space:]]*//'; }
  got_target="$(field 'Local path')"
  got_workdir="$(field 'Working directory')"
  if [ "${got_target,,}" != "${target,,}" ]; then
    echo "$link.lnk: target '$got_target', expected '$target'"; status=1
  fi
  if [ "${got_workdir,,}" != "${workdir,,}" ]; then
    echo "$link.lnk: working directory '$got_workdir', expected '$workdir'"; status=1
  fi
done
if [ $status -ne 0 ]; then cat "$out/desktop.txt" "$out/startmenu.txt"; fi
exit $status
