#!/usr/bin/env bash
# Every installed icon has the size its folder names and is the 16 x 16 icon with each pixel repeated, so all
# sizes show the same sharp picture.
source "$HUETRIM_INSTALL_LIB"

install_into "$scratch/root"
icons=$scratch/root/usr/share/icons/hicolor
small=$icons/16x16/apps/huetrim.png
[ -f "$small" ] || fail "no 16x16 icon"
found=0
for icon in "$icons"/*/apps/huetrim.png; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    actual=$(identify-im6.q16 -format '%wx%h' "$icon")
    [ "$actual" = "$size" ] || fail "the icon in $size is $actual"
    convert-im6.q16 "$small" -sample "$size" "$scratch/expected.png"
    if ! differing=$(compare-im6.q16 -metric AE "$scratch/expected.png" "$icon" null: 2>&1); then
        fail "the $size icon differs from the 16x16 one scaled up in $differing pixels"
    fi
    found=$((found + 1))
done
[ "$found" -ge 2 ] || fail "only $found icon sizes installed"
echo "PASS"
