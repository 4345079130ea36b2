#!/usr/bin/env bash
# Makes the demo disc's ZIP packages in demo/Data: each holds a small batch-file "program",
# a read-me and a folder of data files. The packages are committed; run this only to change
# them, then check the catalogue with: qmtool lint demo/install.xml
set -euo pipefail
disc="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# package ZIP NAME TITLE KILOBYTES_OF_DATA
package() {
  local zip="$disc/Data/$1" name="$2" title="$3" kb="$4"
  local dir="$work/$name"
  rm -rf "$dir"
  mkdir -p "$dir/data" "$(dirname "$zip")"
  printf '@echo off\r\necho %s from the Quillmarsh demo disc says hello.\r\npause\r\n' \
    "$title" >"$dir/$name.cmd"
  printf '%s\r\n\r\nA stand-in program from the Quillmarsh demo disc.\r\n' "$title" \
    >"$dir/readme.txt"
  # Data records; they compress well, so the committed packages stay small.
  head -c $((kb * 1024)) <(yes "$title - demo data record") >"$dir/data/$name.dat"
  printf 'size=%s\r\n' "$kb" >"$dir/data/settings.ini"
  rm -f "$zip"
  (cd "$dir" && zip -q -r -X "$zip" .)
}

# The sizes match the SIZE lines of demo/install.xml.
package games/marshchess.zip marshchess "Marsh Chess" 1200
package games/heron.zip heron "Heron Solitaire" 640
package tools/reed.zip reed "Reed Editor" 2300
package tools/reednotes.zip reednotes "Reed Notes" 880
package tools/tideclock.zip tideclock "Tide Clock" 150
package media/bittern.zip bittern "Bittern Player" 5400
package media/reedbed.zip reedbed "Reedbed Photo" 1536
