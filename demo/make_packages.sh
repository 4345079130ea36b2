#!/usr/bin/env bash
# Makes the demo disc's packages in Data/ with zip: each unpacks to a folder with a read-me and
# a data file, together exactly as many kilobytes as the catalogue's SIZE says. The packages are
# committed; run this only to change them (then check with: qmtool lint demo/install.xml).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# package ZIP FOLDER KILOBYTES TITLE
package() {
  local zip="Data/$1" dir="$work/$2" total=$(($3 * 1024))
  rm -rf "$dir" && mkdir -p "$dir" "$(dirname "$zip")"
  printf '%s\r\n\r\nA program of the Quillmarsh demo disc. It does nothing; it is here so that\r\nthe installation can be tried.\r\n' "$4" >"$dir/README.txt"
  local rest=$((total - $(stat -c %s "$dir/README.txt")))
  head -c "$rest" <(yes "$4 - demo data") >"$dir/data.bin"
  rm -f "$zip"
  (cd "$work" && zip -q -X -r -9 "$OLDPWD/$zip" "$2")
}
package games/marshchess.zip "Marsh Chess" 1200 "Marsh Chess"
package games/heron.zip "Heron Solitaire" 640 "Heron Solitaire"
package tools/reed.zip "Reed Editor" 2300 "Reed Editor"
package tools/reednotes.zip "Reed Notes" 880 "Reed Notes"
package tools/tideclock.zip "Tide Clock" 150 "Tide Clock"
package media/bittern.zip "Bittern Player" 5400 "Bittern Player"
package media/reedbed.zip "Reedbed Photo" 20480 "Reedbed Photo"
# The read-me the last entry views: 4 KB of text.
{
  printf 'Quillmarsh demo disc\r\n====================\r\n\r\n'
  printf 'Pick a category on the left, then a program. Its description, screenshots and\r\n'
  printf 'quick facts show on the right; the button below them installs it.\r\n\r\n'
  head -c 3600 <(yes 'The packages on this disc are small stand-ins for real programs.') |
    sed 's/$/\r/'
} >"$work/readme.txt"
head -c 4096 "$work/readme.txt" >Data/readme.txt
