#!/usr/bin/env bash
# Checks that every C and C++ file is clang-formatted, then builds everything and runs every
# test tier:
#   1. the portable unit tests, native, under AddressSanitizer and UBSan (ctest);
#   2. the same unit tests cross-compiled for Windows, under Wine;
#   3. the GUI tests: Setup.exe under Wine + Xvfb, driven through window messages.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
echo "== formatting =="
bash scripts/check-format.sh
bash scripts/build.sh all

echo "== native unit tests =="
(cd build/native && ctest --output-on-failure)

echo "== Windows tests under Wine =="
# shellcheck source=scripts/winebed.sh
source scripts/winebed.sh
bed="$root/build/winebed"
rm -rf "$bed"
winebed_start "$bed"
trap winebed_stop EXIT
status=0
(cd build/win64 && ctest --output-on-failure) || status=$?
# Each Windows runner is one ctest entry, so a test it skipped shows only in its own output.
awk '/^Skipped tests and why/ { print; listing = 1; next } listing && /^  / { print; next } { listing = 0 }' \
  build/win64/Testing/Temporary/LastTest.log || true
exit "$status"
