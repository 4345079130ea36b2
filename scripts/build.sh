#!/usr/bin/env bash
# Builds the native tree (portable code and its tests, with AddressSanitizer and UBSan) and
# the Windows tree (Setup.exe, qmtool.exe and the Windows test runners).
# Usage: scripts/build.sh [native|win64|all]   (default: all)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mkdir -p build
what="${1:-all}"
jobs="$(nproc)"

if [ "$what" = native ] || [ "$what" = all ]; then
  cmake -S . -B build/native -G Ninja -DQM_SANITIZE=ON >build/native.configure.log 2>&1 ||
    { cat build/native.configure.log; exit 1; }
  cmake --build build/native -j "$jobs"
fi
if [ "$what" = win64 ] || [ "$what" = all ]; then
  cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    >build/win64.configure.log 2>&1 || { cat build/win64.configure.log; exit 1; }
  cmake --build build/win64 -j "$jobs"
fi
