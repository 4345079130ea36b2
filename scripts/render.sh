#!/usr/bin/env bash
# Renders the main window on the demo disc in its typical states (a category selected, a
# program with screenshots, the search dialog with results) under Xvfb, into build/render/.
# docs/main-window.png, shown in the README, is one of these pictures.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh win64

disc="$root/build/render-disc"
out="$root/build/render"
rm -rf "$disc" "$out"
cp -r demo "$disc"
rm -f "$disc/make_pictures.sh" "$disc/make_packages.sh"
cp build/win64/src/win32/Setup.exe "$disc/Setup.exe"
mkdir -p "$out"

# shellcheck source=scripts/winebed.sh
source scripts/winebed.sh
winebed_start "$root/build/renderbed"
trap winebed_stop EXIT
# Without a window manager Wine draws the window frames itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wine build/win64/tests/gui/render_main_window.exe "Z:${disc//\//\\}" "Z:${out//\//\\}"
