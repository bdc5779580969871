#!/bin/bash
# Draws the notifier's program and tray icon (tolva.ico). The popups' backgrounds are drawn by the
# program itself at the size and scaling of each popup (popupart.cpp), in the colours used here.
# The outputs are committed (the manager carries the same icon); run this again (needs ImageMagick 6) only after changing a drawing.
# Pictures hold no words: every visible text comes from the language files.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

TEAL_LIGHT='#1FA5B3' TEAL_DARK='#0B5B69' AMBER='#F5A524'

# The bell, drawn on a 256 x 256 canvas: crown, body flaring to the rim, and the clapper.
BELL_BODY="path 'M 128,50 C 86,50 70,88 70,126 L 70,160 C 70,170 62,178 52,186 L 204,186 C 194,178 186,170 186,160 L 186,126 C 186,88 170,50 128,50 Z'"
BELL_CROWN="circle 128,48 128,34"
BELL_CLAPPER="path 'M 106,194 A 22,22 0 0 0 150,194 Z'"

# Icon: a rounded teal tile with a white bell and an amber dot, rendered large and reduced with a
# good filter for each size the shell asks for (16/20/24 tray at 100-150 %, 32/48/64 and 256).
# The gradient needs an alpha channel of its own, or the tile's rounded corners come out opaque black.
convert -size 256x256 gradient:"$TEAL_LIGHT"-"$TEAL_DARK" -alpha set \
    \( -size 256x256 xc:none -fill white -draw "roundrectangle 6,6 249,249 56,56" \) \
    -compose DstIn -composite -compose Over \
    -fill '#00000030' -stroke none -draw "translate 0,6 $BELL_BODY" \
    -fill white -draw "$BELL_BODY" -draw "$BELL_CROWN" -draw "$BELL_CLAPPER" \
    -fill white -draw "circle 190,70 190,36" -fill "$AMBER" -draw "circle 190,70 190,44" \
    -depth 8 -define png:exclude-chunks=date,time PNG32:"$work/icon256.png"
sizes=""
for s in 16 20 24 32 40 48 64; do
    # Small frames get a little sharpening so the bell keeps a crisp outline.
    sharpen=$([ "$s" -le 32 ] && echo "-unsharp 0x0.6+0.8+0" || echo "")
    convert "$work/icon256.png" -filter Lanczos -resize ${s}x${s} $sharpen PNG32:"$work/icon$s.png"
    sizes="$sizes $work/icon$s.png"
done
# ImageMagick's own icon writer drops the alpha of some frames and writes empty masks.
python3 pack_ico.py tolva.ico $sizes "$work/icon256.png"
cp tolva.ico ../../manager/art/tolva.ico
