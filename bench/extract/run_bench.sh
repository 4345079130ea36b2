#!/usr/bin/env bash
# Extraction speed against what a user would pick instead, each figure a ratio within one run:
#   native:     qmtool extract / bsdtar
#   under Wine: qmtool.exe extract / write_floor.exe (mode 1: the file system's own cost of
#               writing the same files the careful way), and / bsdtar.exe (built with MinGW from
#               Debian's libarchive source by bench/peer/build_bsdtar.sh; never shipped)
# on one corpus of real files (bench/corpus/make_corpus.py: about 5,000 files, 300 MB).
# The tools take turns, so a change in the machine's load touches all of them alike; each line
# gives every run and the median. Setup.exe against qmtool.exe: bench/install/run_bench.sh.
# Then the package readers' own figures (readers_bench.sh): RAR and ACE decoding against zlib,
# what writing adds to decoding, peak memory, and how fast Cancel is answered.
#
# Usage: run_bench.sh [RUNS] [WORKDIR]        (defaults: 3, build/bench-extract)
#   QM_BEFORE=DIR  also times DIR/qmtool and DIR/qmtool.exe (an earlier build) in the same turns
#   QM_NO_PEER=1   leaves out bsdtar.exe (its first build takes several minutes)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
runs="${1:-3}"
work="$(realpath -m "${2:-$root/build/bench-extract}")"
for tool in bsdtar zip python3 wine x86_64-w64-mingw32-gcc-posix; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
mkdir -p "$work"

# The programs: qmtool optimised natively, the Windows build, the floor and the peer.
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target qmtool >/dev/null
if [ ! -f "$root/build/win64/build.ninja" ]; then
  cmake -S "$root" -B "$root/build/win64" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
fi
cmake --build "$root/build/win64" --target qmtool >/dev/null
qmtool="$root/build/release/src/tools/qmtool/qmtool"
qmtool_exe="$root/build/win64/src/tools/qmtool/qmtool.exe"
floor_exe="$work/write_floor.exe"
x86_64-w64-mingw32-gcc-posix -O2 -municode -o "$floor_exe" "$root/../shared/bench/write_floor.c"
bsdtar_exe=""
if [ -z "${QM_NO_PEER:-}" ]; then
  bsdtar_exe="$(bash "$root/bench/peer/build_bsdtar.sh" "$root/build/peer")"
fi

# The corpus and its archive.
archive="$work/corpus.zip"
list="$work/corpus/floor.txt"
if [ ! -f "$archive" ]; then
  echo "Building the corpus archive..."
  python3 "$root/bench/corpus/make_corpus.py" "$work/corpus"
  (cd / && zip -q -@ "$archive" <"$work/corpus/files.txt")
  (cd "$work/corpus" && zip -q -r "$archive" big)
fi
echo "Archive: $(($(stat -c %s "$archive") >> 20)) MB packed, $(wc -l <"$list") files," \
  "$(($(awk -F'\t' '{ s += $2 } END { print s }' "$list") >> 20)) MB unpacked"

out="$work/out"
fresh_out() {
  rm -rf "$out"
  mkdir -p "$out"
  sync
}
seconds() {  # command... -> wall seconds
  /usr/bin/time -f '%e' -o "$work/time.txt" "$@" >/dev/null 2>"$work/last.log" ||
    { echo "failed: $*" >&2; tail -n 5 "$work/last.log" >&2; exit 1; }
  cat "$work/time.txt"
}
median_of() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
declare -A times

native=(qmtool bsdtar)
[ -n "${QM_BEFORE:-}" ] && native+=(before)
run_native() {
  fresh_out
  case "$1" in
    qmtool) seconds "$qmtool" extract "$archive" "$out" ;;
    before) seconds "$QM_BEFORE/qmtool" extract "$archive" "$out" ;;
    bsdtar) seconds bsdtar -xf "$archive" -C "$out" ;;
  esac
}

# Under Wine, in a private prefix; every program runs inside a Wine desktop window (without a
# window manager Wine waits for the X server whenever a top-level window is hidden).
# shellcheck source=scripts/winebed.sh
source "$root/scripts/winebed.sh"
WINEBED_CDROM=none WINEBED_SMALLDRIVE=none winebed_start "$work/bed"
trap winebed_stop EXIT
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Bench /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Bench /d 1024x768 /f >/dev/null 2>&1
windows=(qmtool.exe write_floor)
[ -n "$bsdtar_exe" ] && windows+=(bsdtar.exe)
[ -n "${QM_BEFORE:-}" ] && windows+=(before.exe)
run_windows() {
  fresh_out
  case "$1" in
    qmtool.exe) seconds wine "$qmtool_exe" extract "Z:$archive" "Z:$out" ;;
    before.exe) seconds wine "$QM_BEFORE/qmtool.exe" extract "Z:$archive" "Z:$out" ;;
    write_floor) seconds wine "$floor_exe" "Z:$list" "Z:$out" 1 ;;
    bsdtar.exe) seconds wine "$bsdtar_exe" -xf "Z:$archive" -C "Z:$out" ;;
  esac
}

# One untimed run of each warms the page cache.
for t in "${native[@]}"; do run_native "$t" >/dev/null; done
for t in "${windows[@]}"; do run_windows "$t" >/dev/null; done
for ((i = 0; i < runs; i++)); do
  for t in "${native[@]}"; do times[$t]+="$(run_native "$t") "; done
  for t in "${windows[@]}"; do times[$t]+="$(run_windows "$t") "; done
done
rm -rf "$out"

declare -A med
for t in "${native[@]}" "${windows[@]}"; do
  med[$t]=$(median_of ${times[$t]})
  printf '%-12s %s s   (median %s s)\n' "$t" "${times[$t]}" "${med[$t]}"
done
ratio() { printf '%-34s %.2f\n' "$1 / $2:" "$(echo "${med[$1]} / ${med[$2]}" | bc -l)"; }
ratio qmtool bsdtar
[ -n "${QM_BEFORE:-}" ] && ratio before bsdtar
ratio qmtool.exe write_floor
[ -n "${QM_BEFORE:-}" ] && ratio before.exe write_floor
if [ -n "$bsdtar_exe" ]; then
  ratio qmtool.exe bsdtar.exe
  [ -n "${QM_BEFORE:-}" ] && ratio before.exe bsdtar.exe
fi
echo
bash "$root/bench/extract/readers_bench.sh" "$work"
