#!/usr/bin/env bash
# A whole `qmtool dump` run on catalogues of N programs and N nested categories: elapsed time
# and peak memory (from /usr/bin/time -v), beside the time the same file takes to be split into
# lines. Wall-clock times depend on what else the machine runs; the CPU time (user + system)
# less so. Build both programs optimised first (see CMakeLists.txt).
# Usage: dump_scale.sh QMTOOL BENCH_CATALOGUE [N] [WORKDIR]
set -euo pipefail
qmtool="$(realpath "$1")"
bench="$(realpath "$2")"
n="${3:-1000000}"
work="$(realpath -m "${4:-bench-catalogue}")"
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (Debian package time)" >&2; exit 1; }
mkdir -p "$work"
for shape in programs nested; do
  file="$work/$shape-$n.xml"
  [ -f "$file" ] || "$bench" --write "$shape" "$n" "$file"
  bytes=$(stat -c %s "$file")
  /usr/bin/time -v "$qmtool" dump "$file" 2>"$work/time.txt" >"$work/dump.json"
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$work/time.txt")
  cpu=$(awk -F': ' '/User time|System time/ {s+=$2} END {print s}' "$work/time.txt")
  kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  split=$("$bench" --split "$file")
  awk -v shape="$shape" -v n="$n" -v bytes="$bytes" -v secs="$secs" -v cpu="$cpu" -v kb="$kb" -v splitsecs="$split" \
    -v out="$(stat -c %s "$work/dump.json")" 'BEGIN {
      printf "%s, %d entries, %.1f MB: qmtool dump %.2f s (CPU %.2f s), peak %.0f MB (%.1fx the file), output %.0f MB; line split %.2f s\n",
        shape, n, bytes / 1e6, secs, cpu, kb * 1024 / 1e6, kb * 1024 / bytes, out / 1e6, splitsecs }'
done
rm -f "$work/dump.json"
