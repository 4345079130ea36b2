#!/usr/bin/env bash
# The package readers' own figures, each a ratio within one run (run_bench.sh calls this after
# its timings; it can also run alone once run_bench.sh has made the corpus in WORKDIR):
#   RAR and ACE decoding of the sample archives against zlib's inflate of the same content
#   extracting a large stored RAR and ACE archive of the corpus against decoding it alone (what
#     writing the files adds on top of decoding)
#   peak memory (maxrss) of qmtool extracting the ZIP corpus and those archives, against the
#     goal of 256 MB beyond the decoder's dictionary (none for stored data; 32 KB for deflate)
#   how long a parallel ZIP extraction takes to stop after Cancel, against the 100 ms goal
#
# Usage: readers_bench.sh [WORKDIR]        (default: build/bench-extract)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(realpath -m "${1:-$root/build/bench-extract}")"
archive="$work/corpus.zip"
list="$work/corpus/files.txt"
[ -f "$archive" ] && [ -f "$list" ] ||
  { echo "no corpus in $work: run bench/extract/run_bench.sh first" >&2; exit 1; }
samples="$root/../shared/testdata"

cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target qmtool extract_bench >/dev/null
qmtool="$root/build/release/src/tools/qmtool/qmtool"
bench="$root/build/release/bench/extract/extract_bench"

echo "Decoding against zlib's inflate (MB/s of output; small samples pay for opening):"
"$bench" decode rar "$samples"/rar/rar5_solid.rar "$samples"/rar/rar_filter.rar \
  "$samples"/rar/rar_ppmd_lzss_conversion.rar
"$bench" decode ace "$samples"/ace/v2/dir2.ace "$samples"/ace/v1/ALCHT.ACE

echo "Writing on top of decoding:"
"$bench" write rar "$list" "$work"
"$bench" write ace "$list" "$work"

echo "Peak memory of qmtool extract (goal: 256 MB beyond the dictionary):"
for package in "$archive" "$work/large.rar" "$work/large.ace"; do
  rm -rf "$work/out"
  /usr/bin/time -f '%M' -o "$work/rss.txt" "$qmtool" extract "$package" "$work/out" >/dev/null
  kb="$(cat "$work/rss.txt")"
  printf '%-12s %4d MB   / 256 MB: %.2f\n' "$(basename "$package")" "$((kb >> 10))" \
    "$(echo "$kb / 1024 / 256" | bc -l)"
done
rm -rf "$work/out"

echo "Cancel:"
"$bench" cancel "$archive" "$work"
