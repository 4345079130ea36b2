#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix. scripts/winebed.sh sets up
# WINEPREFIX and DISPLAY; without them this falls back to a prefix under build/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64
export LANG="${WINEBED_LANG:-en_US.UTF-8}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
exec wine "$@"
