#!/usr/bin/env bash
# Renders the windows of Setup.exe on the demo disc in their typical states (a category
# selected, a program with screenshots, the search dialog with results, the destination window
# of Marsh Chess) under Xvfb, into build/render/. docs/main-window.png and
# docs/destination-window.png, shown in the README, are copies of main-program.png and
# destination.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh win64

disc="$root/build/render-disc"
out="$root/build/render"
bash scripts/make-demo-disc.sh "$disc"
mkdir -p "$out"

# shellcheck source=scripts/winebed.sh
source scripts/winebed.sh
winebed_start "$root/build/renderbed"
trap winebed_stop EXIT
# Without a window manager Wine draws the window frames itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wine build/win64/tests/gui/render_main_window.exe "Z:${disc//\//\\}" "Z:${out//\//\\}"
