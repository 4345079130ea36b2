#!/usr/bin/env bash
# Installs one generated ZIP package (over 200 MB of mixed files: text, compressible and
# incompressible binaries, thousands of small files and a few large ones) through Setup.exe
# under Wine, and extracts the same package with qmtool.exe under Wine, in turns within one
# run; prints the median times and the ratio. The goal: the installation takes at most 1.1
# times the plain extraction.
# Usage: run_bench.sh [BUILD_DIR] [WORKDIR] [RUNS]   (defaults: build/win64 build/bench-install 5)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(realpath "${1:-$root/build/win64}")"
work="$(realpath -m "${2:-$root/build/bench-install}")"
runs="${3:-5}"
for tool in zip unzip python3 wine; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
cmake --build "$build" --target Setup qmtool install_bench -j2 >/dev/null
mkdir -p "$work"
archive="$work/package.zip"

if [ ! -f "$archive" ]; then
  echo "Building the package..."
  rm -rf "$work/corpus"
  python3 - "$work/corpus" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20240611)
words = ("marsh reed heron water disc setup install folder file program window button "
         "progress archive entry volume password cancel finish destination space").split()

def write(rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return len(data)

def text(n):
    out, size = [], 0
    while size < n:
        line = " ".join(rng.choices(words, k=rng.randint(4, 14))) + "\r\n"
        out.append(line)
        size += len(line)
    return "".join(out).encode()[:n]

def records(n):
    # Compressible binary: fixed-size records with counters and a little noise.
    rec = bytearray()
    i = 0
    while len(rec) < n:
        rec += i.to_bytes(4, "little") + bytes(12) + rng.randbytes(4) + b"\xff" * 12
        i += 1
    return bytes(rec[:n])

total = {"text": 0, "compressible": 0, "incompressible": 0}
files = 0
# Many small files in folders.
for i in range(3000):
    total["text"] += write(f"docs/d{i % 40:02}/note{i:04}.txt", text(rng.randint(1024, 16384)))
    files += 1
for i in range(400):
    total["compressible"] += write(f"data/r{i % 20:02}/table{i:03}.dat",
                                   records(rng.randint(16384, 262144)))
    files += 1
for i in range(200):
    total["incompressible"] += write(f"media/m{i % 10}/clip{i:03}.bin",
                                     rng.randbytes(rng.randint(8192, 204800)))
    files += 1
# A few large ones.
for i in range(3):
    total["text"] += write(f"logs/big{i}.log", text(10 << 20))
    files += 1
for i in range(2):
    total["compressible"] += write(f"db/store{i}.db", records(30 << 20))
    total["incompressible"] += write(f"media/movie{i}.bin", rng.randbytes(25 << 20))
    files += 2
print(f"{files} files: " + ", ".join(f"{k} {v >> 20} MB" for k, v in total.items()))
PY
  (cd "$work/corpus" && zip -q -r "$archive" .)
  rm -rf "$work/corpus"
fi
unpacked=$(unzip -Zt "$archive" | grep -o '[0-9]* bytes uncompressed' | grep -o '^[0-9]*')
entries=$(unzip -Z1 "$archive" | wc -l)
echo "Package: $(($(stat -c %s "$archive") >> 20)) MB packed, $((unpacked >> 20)) MB unpacked," \
  "$entries entries"

# The disc: Setup.exe, a catalogue of one program and the package.
disc="$work/disc"
rm -rf "$disc"
mkdir -p "$disc/Data"
cp "$build/src/Setup.exe" "$disc/" 2>/dev/null || cp "$(find "$build/src" -name Setup.exe | head -1)" "$disc/"
ln "$archive" "$disc/Data/package.zip" 2>/dev/null || cp "$archive" "$disc/Data/package.zip"
printf '<PROGRAM>\r\n<NAME>Bench</NAME>\r\n<PGMNAME>package.zip</PGMNAME>\r\n<SIZE>%s</SIZE>\r\n<INSTALLPATH>C:\\Bench</INSTALLPATH>\r\n</PROGRAM>\r\n' \
  "$((unpacked / 1024))" >"$disc/install.xml"

qmtool="$build/src/tools/qmtool/qmtool.exe"
driver="$build/bench/install/install_bench.exe"
# shellcheck source=scripts/winebed.sh
source "$root/scripts/winebed.sh"
WINEBED_CDROM=none WINEBED_SMALLDRIVE=none winebed_start "$work/bed"
trap winebed_stop EXIT

out="$work/out"
# Both run inside a Wine desktop window: without a window manager, Wine waits up to a second
# for the X server each time a top-level window is hidden (2 s for a one-file package), which
# is Xvfb's cost and not the installation's.
run_one() {  # kind -> seconds
  rm -rf "$out"
  sync
  case "$1" in
    extract) wine explorer /desktop=qmbench,1280x1024 "$driver" extract "Z:$qmtool" "Z:$archive" "Z:$out" ;;
    install) wine explorer /desktop=qmbench,1280x1024 "$driver" install "Z:$disc" "Z:$out" ;;
  esac | tr -d '\r' | tail -n 1  # qmtool lists what it extracts; the time comes last
  [ "$(find "$out" -type f | wc -l)" -eq "$(unzip -Z1 "$archive" | grep -vc '/$')" ] ||
    { echo "run_bench: $1 left an incomplete folder" >&2; exit 1; }
}

median_of() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

# One untimed run of each warms the page cache; then the two take turns, so a change in the
# machine's load touches both alike.
run_one extract >/dev/null
run_one install >/dev/null
declare -A times
for ((i = 0; i < runs; i++)); do
  for kind in extract install; do
    times[$kind]+="$(run_one "$kind") "
  done
done
rm -rf "$out"
for kind in extract install; do
  printf '%-8s %s s   (median %s s)\n' "$kind" "${times[$kind]}" "$(median_of ${times[$kind]})"
done
printf 'install / extract = %.2f   (goal: at most 1.10)\n' \
  "$(echo "$(median_of ${times[install]}) / $(median_of ${times[extract]})" | bc -l)"
