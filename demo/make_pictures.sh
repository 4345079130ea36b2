#!/usr/bin/env bash
# Draws the demo disc's screenshots into More/ with ImageMagick. The pictures are committed;
# run this only to change them.
set -euo pipefail
cd "$(dirname "$0")/More"
font=DejaVu-Sans
# A window frame with a title bar around a picture: frame IN OUT TITLE
frame() {
  convert "$1" -resize 392x218! \
    \( -size 400x28 xc:'#3a5a8c' -fill white -font "$font" -pointsize 15 \
       -annotate +10+19 "$3" \) +swap -gravity north -background '#c8ccd4' -splice 0x0 \
    -append +repage -bordercolor '#c8ccd4' -border 4 +repage "$2"
}
w=$(mktemp -d)
trap 'rm -rf "$w"' EXIT
# Marsh Chess: the board, a game in progress and the clock.
convert -size 2x2 xc:'#e8d8b0' -fill '#7a5a3a' -draw 'point 0,0' -draw 'point 1,1' \
  -write mpr:tile +delete -size 8x8 tile:mpr:tile -scale 5000% -resize 392x218! "$w/board.png"
frame "$w/board.png" chess-board.png "Marsh Chess"
convert "$w/board.png" -fill '#202020' -draw 'circle 120,60 132,60' -draw 'circle 200,140 212,140' \
  -fill '#f8f8f8' -draw 'circle 250,90 262,90' -draw 'circle 80,170 92,170' "$w/game.png"
frame "$w/game.png" chess-game.jpg "Marsh Chess - game 1"
convert -size 392x218 gradient:'#f4f0e0'-'#d8d0b8' -fill '#303030' -font "$font" \
  -pointsize 54 -gravity center -annotate +0+0 '12:34' "$w/clock.png"
frame "$w/clock.png" chess-clock.gif "Marsh Chess - clock"
# Reed Editor: lines of text.
convert -size 392x218 xc:white -fill '#2050a0' -font DejaVu-Sans-Mono -pointsize 13 \
  -annotate +10+22 'int main() {' -fill '#303030' -annotate +30+42 'puts("hello, marsh");' \
  -annotate +30+62 'return 0;' -fill '#2050a0' -annotate +10+82 '}' "$w/editor.png"
frame "$w/editor.png" reed-editor.png "Reed Editor - hello.c"
# Tide Clock: a tide curve.
convert -size 392x218 xc:'#e8f4fc' -stroke '#2070b0' -strokewidth 3 -fill none \
  -draw 'path "M 0,109 C 60,20 130,20 196,109 S 330,200 392,109"' "$w/tide.png"
frame "$w/tide.png" tide-clock.bmp "Tide Clock"
convert tide-clock.bmp -resize 50% -type TrueColor BMP3:tide-clock.bmp
