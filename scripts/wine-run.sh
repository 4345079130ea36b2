#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix. scripts/winebed.sh sets up
# WINEPREFIX and DISPLAY; without them this falls back to a prefix under build/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64
export LANG="${WINEBED_LANG:-C.UTF-8}"
# The test bed prepares its prefix itself; a prefix of our own is made once here. (The
# registry files of a running server may not be on disk yet, so look for drive_c.)
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  wineboot -i >/dev/null 2>&1 || true
fi
exec wine "$@"
