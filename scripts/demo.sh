#!/usr/bin/env bash
# Builds Setup.exe and runs it under Wine on the demo disc in demo/. With a display it shows
# the window; without one it runs under Xvfb, saves a screenshot and prints its path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh win64

disc="$root/build/demo-disc"
rm -rf "$disc"
cp -r demo "$disc"
rm -f "$disc/make_pictures.sh" "$disc/make_packages.sh"
cp build/win64/src/win32/Setup.exe "$disc/Setup.exe"

# shellcheck source=scripts/winebed.sh
source scripts/winebed.sh
bed="$root/build/demobed"
if [ -n "${DISPLAY:-}" ]; then
  WINEBED_KEEP_DISPLAY=1 winebed_start "$bed"
  trap winebed_stop EXIT
  (cd "$disc" && wine Setup.exe)
else
  winebed_start "$bed"
  trap winebed_stop EXIT
  (cd "$disc" && wine Setup.exe >"$bed/setup.log" 2>&1 &)
  win=""
  for _ in $(seq 1 60); do
    sleep 1
    win=$(xwininfo -root -tree 2>/dev/null | awk '/"Setup( - [^"]*)?":/ {print $1; exit}')
    [ -n "$win" ] && break
  done
  sleep 2
  shot="$root/build/demo-screenshot.png"
  if [ -n "$win" ]; then import -window "$win" "$shot"; else import -window root "$shot"; fi
  echo "Setup.exe ran on the demo disc under Xvfb; screenshot: $shot"
fi
