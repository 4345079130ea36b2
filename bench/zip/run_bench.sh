#!/usr/bin/env bash
# Extracts one generated archive (at least 200 MB of real files: C headers as text, programs
# and libraries as binaries) with qmtool, bsdtar and unzip, side by side in one run, and prints
# the median times and their ratios. Build qmtool optimised first (see CMakeLists.txt).
# Usage: run_bench.sh QMTOOL [WORKDIR] [RUNS]
set -euo pipefail
qmtool="$(realpath "$1")"
work="$(realpath -m "${2:-bench-zip}")"
runs="${3:-5}"
for tool in bsdtar unzip zip python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
mkdir -p "$work"
cd "$work"
archive="$work/corpus.zip"

if [ ! -f "$archive" ]; then
  echo "Building the corpus archive..."
  # About 110 MB of text and 130 MB of binaries, chosen in a fixed order.
  python3 - >"$work/files.txt" <<'PY'
import os
def pick(roots, budget, keep):
    total, out = 0, []
    for root in roots:
        for d, dirs, files in sorted(os.walk(root)):
            dirs.sort()
            for f in sorted(files):
                p = os.path.join(d, f)
                if not os.path.isfile(p) or os.path.islink(p) or not keep(p):
                    continue
                s = os.path.getsize(p)
                if total + s > budget:
                    return out, total
                out.append(p)
                total += s
    return out, total
text, t = pick(["/usr/include", "/usr/share/doc"], 110 << 20, lambda p: True)
binary, b = pick(["/usr/lib/gcc", "/usr/bin", "/usr/lib/x86_64-linux-gnu"], 130 << 20,
                 lambda p: True)
for p in text + binary:
    print(p)
import sys
print(f"text {t >> 20} MB, binaries {b >> 20} MB", file=sys.stderr)
PY
  zip -q -@ "$archive" <"$work/files.txt"
fi
size_in=$(stat -c %s "$archive")
files=$(unzip -Z1 "$archive" | wc -l)
unpacked=$(unzip -Zt "$archive" | grep -o '[0-9]* bytes uncompressed' | grep -o '^[0-9]*')
echo "Archive: $((size_in >> 20)) MB packed, $((unpacked >> 20)) MB unpacked, $files entries"

run_one() {  # tool -> "elapsed cpu" in seconds (cpu = user + system)
  local out="$work/out"
  rm -rf "$out"
  mkdir -p "$out"
  sync
  local cmd
  case "$1" in
    qmtool) cmd=("$qmtool" extract "$archive" "$out") ;;
    bsdtar) cmd=(bsdtar -xf "$archive" -C "$out") ;;
    unzip) cmd=(unzip -o -q "$archive" -d "$out") ;;
  esac
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "${cmd[@]}" >/dev/null
  awk '{ printf "%.2f %.2f", $1, $2 + $3 }' "$work/time.txt"
}

median_of() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

# The tools take turns, so a change in the machine's load touches all of them alike.
declare -A wall cpu mw mc
for ((i = 0; i < runs; i++)); do
  for tool in qmtool bsdtar unzip; do
    read -r w c <<<"$(run_one "$tool")"
    wall[$tool]+="$w "
    cpu[$tool]+="$c "
  done
done
for tool in qmtool bsdtar unzip; do
  mw[$tool]=$(median_of ${wall[$tool]})
  mc[$tool]=$(median_of ${cpu[$tool]})
  printf '%-7s wall %s s (median %s)   cpu %s s (median %s)\n' "$tool" "${wall[$tool]}" \
    "${mw[$tool]}" "${cpu[$tool]}" "${mc[$tool]}"
done

# The same files come out of qmtool and bsdtar.
rm -rf "$work/out" "$work/ref" && mkdir -p "$work/out" "$work/ref"
"$qmtool" extract "$archive" "$work/out" >/dev/null
bsdtar -xf "$archive" -C "$work/ref"
diff -r -q "$work/out" "$work/ref" >/dev/null && echo "qmtool output matches bsdtar's"
rm -rf "$work/out" "$work/ref"

ratio() { echo "$1 / $2" | bc -l; }
printf 'wall: qmtool/bsdtar = %.2f  qmtool/unzip = %.2f\n' "$(ratio "${mw[qmtool]}" "${mw[bsdtar]}")" \
  "$(ratio "${mw[qmtool]}" "${mw[unzip]}")"
printf 'cpu:  qmtool/bsdtar = %.2f  qmtool/unzip = %.2f   (below 1: qmtool is faster)\n' \
  "$(ratio "${mc[qmtool]}" "${mc[bsdtar]}")" "$(ratio "${mc[qmtool]}" "${mc[unzip]}")"
