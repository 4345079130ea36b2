#!/usr/bin/env bash
# The journal's cost: a package of many files (4,000 files in 120 folders, 100 MB, most of
# them small) installed with and without the journal in turns within one run under Wine, and
# the time from a late cancel (at 95 %) to the end of its undo. Goals: with / without at most
# 1.10, undo / install at most 0.30.
# Usage: run_journal_bench.sh [BUILD_DIR] [WORKDIR] [RUNS]   (defaults: build/win64
#        build/bench-journal 5)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(realpath "${1:-$root/build/win64}")"
work="$(realpath -m "${2:-$root/build/bench-journal}")"
runs="${3:-5}"
for tool in python3 wine; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
cmake --build "$build" --target journal_bench -j2 >/dev/null
mkdir -p "$work/disc/Data"
package="$work/disc/Data/package.zip"
if [ ! -f "$package" ]; then
  echo "Building the package..."
  python3 - "$package" <<'PY'
import random, sys, zipfile
rng = random.Random(20240923)
words = "marsh reed heron water disc setup install folder file program window".split()
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(4000):
        if i % 10 == 9:
            data = rng.randbytes(rng.randint(16384, 65536))
        else:
            n = rng.randint(512, 24576)
            data = (" ".join(rng.choices(words, k=n // 6 + 1)))[:n].encode()
        z.writestr(f"f{i % 120:03}/file{i:04}.dat", data)
PY
fi
echo "Package: $(unzip -Z1 "$package" 2>/dev/null | wc -l) entries," \
  "$(($(stat -c %s "$package") >> 20)) MB packed"

# shellcheck source=scripts/winebed.sh
source "$root/scripts/winebed.sh"
WINEBED_CDROM=none WINEBED_SMALLDRIVE=none winebed_start "$work/bed"
trap winebed_stop EXIT
wine "$build/bench/install/journal_bench.exe" "Z:$work/disc" 'C:\qm_journal_bench' "$runs" |
  tr -d '\r'
