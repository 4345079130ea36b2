#!/usr/bin/env bash
# Builds Setup.exe, the bare window and the benchmark in build/win64 and runs the benchmark in
# a test bed of its own (a fresh Wine prefix and Xvfb display under build/bench-main-window).
# Usage: bench/main_window/run_bench.sh [SETUP_EXE [startup|search]]   (another Setup.exe to
# measure, as a Linux path, default: the one just built; and only one part of the benchmark)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
[ -d build/win64 ] || bash scripts/build.sh win64
cmake --build build/win64 --target main_window_bench -j2
# shellcheck source=scripts/winebed.sh
source scripts/winebed.sh
bed="$root/build/bench-main-window"
rm -rf "$bed"
winebed_start "$bed"
trap winebed_stop EXIT
args=()
[ $# -gt 0 ] && args=("Z:$(realpath "$1")")
[ $# -gt 1 ] && args+=("$2")
# Inside a Wine desktop window: without a window manager, Wine waits up to a second for the X
# server each time a top-level window is hidden, which is Xvfb's cost and not the window's.
(cd build/win64 &&
  wine explorer /desktop=qmbench,1280x1024 bench/main_window/main_window_bench.exe "${args[@]}" |
  tr -d '\r')
