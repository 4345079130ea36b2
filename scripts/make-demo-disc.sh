#!/usr/bin/env bash
# Assembles the demo disc in DISC from demo/ and the Windows build: the catalogue, screenshots
# and More documents, Setup.exe, the uninstaller template uninst.ex_; the ZIP packages
# come from demo/Data.
# Usage: scripts/make-demo-disc.sh DISC   (build the win64 tree first)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
disc="$1"
rm -rf "$disc"
cp -r "$root/demo" "$disc"
rm -f "$disc/make_pictures.sh" "$disc/make_packages.sh"
cp "$root/build/win64/src/win32/Setup.exe" "$disc/Setup.exe"
# The uninstaller template Setup copies into an installation that asks for full uninstall.
cp "$root/build/win64/src/tools/uninst/uninst.ex_" "$disc/uninst.ex_"
