#!/usr/bin/env bash
# Every installed icon has the size its folder names, and a scalable drawing stands beside them. The 16 x 16 icon is
# drawn pixel by pixel for its size; each larger one is the scalable drawing rendered at its own size, not the small
# one enlarged block by block. All of them show the same picture: the same colours at the same places.
source "$HUETRIM_INSTALL_LIB"

install_into "$scratch/root"
icons=$scratch/root/usr/share/icons/hicolor
small=$icons/16x16/apps/huetrim.png
svg=$icons/scalable/apps/huetrim.svg
[ -f "$small" ] || fail "no 16x16 icon"
[ -f "$svg" ] || fail "no scalable icon"
rsvg-convert -w 16 -h 16 "$svg" -o "$scratch/svg.png" || fail "the scalable icon cannot be rendered"

# Transparency counts as a colour of its own: every picture compared is put on magenta first.
opaque() { convert-im6.q16 "$1" -background magenta -alpha remove "$2"; }
rmse() { convert-im6.q16 "$1" "$2" -metric RMSE -compare -format '%[distortion]' info: 2>/dev/null; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
pixel() {
    convert-im6.q16 "$1" -crop "1x1+$2+$3" +repage \
        -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)] %[fx:int(255*a)]' info:
}
# Whether r g b a is of a class of the picture's colours.
is_class() {
    local class=$1 r=$2 g=$3 b=$4 a=$5
    case $class in
        transparent) [ "$a" -lt 32 ] ;;
        green) [ "$a" -gt 200 ] && [ "$g" -gt 160 ] && [ "$r" -lt 80 ] && [ "$b" -lt 80 ] ;;
        cyan) [ "$a" -gt 200 ] && [ "$r" -lt 80 ] && [ "$g" -gt 100 ] && [ "$b" -gt 100 ] ;;
        black) [ "$a" -gt 200 ] && [ "$r" -lt 60 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ] ;;
    esac
}
# Places as fractions of the size, with what the picture shows there: the transparent upper left, the green ground,
# the cyan drop under the tip, the cyan glass tube, the black bulb at the upper right.
probes=(
    "0.1 0.1 transparent"
    "0.85 0.85 green"
    "0.2 0.86 cyan"
    "0.487 0.505 cyan"
    "0.87 0.2 black"
)

opaque "$small" "$scratch/small.png"
found=0
for icon in "$icons"/*/apps/huetrim.png; do
    dir=$(basename "$(dirname "$(dirname "$icon")")")
    size=${dir%%x*}
    actual=$(identify-im6.q16 -format '%wx%h' "$icon")
    [ "$actual" = "$dir" ] || fail "the icon in $dir is $actual"
    for probe in "${probes[@]}"; do
        read -r fx fy class <<<"$probe"
        x=$(awk -v f="$fx" -v s="$size" 'BEGIN { printf "%d", f * s }')
        y=$(awk -v f="$fy" -v s="$size" 'BEGIN { printf "%d", f * s }')
        is_class "$class" $(pixel "$icon" "$x" "$y") ||
            fail "the $dir icon shows $(pixel "$icon" "$x" "$y") (r g b alpha) at $x,$y, not $class"
    done
    if [ "$size" -gt 16 ]; then
        rsvg-convert -w "$size" -h "$size" "$svg" -o "$scratch/rendered.png"
        opaque "$scratch/rendered.png" "$scratch/rendered.png"
        opaque "$icon" "$scratch/icon.png"
        convert-im6.q16 "$scratch/small.png" -sample "$dir" "$scratch/blocks.png"
        from_svg=$(rmse "$scratch/icon.png" "$scratch/rendered.png")
        from_blocks=$(rmse "$scratch/icon.png" "$scratch/blocks.png")
        below "$from_svg" 0.05 || fail "the $dir icon is not the scalable drawing at its size (RMSE $from_svg)"
        below 0.1 "$from_blocks" || fail "the $dir icon is the 16x16 one enlarged block by block (RMSE $from_blocks)"
    fi
    found=$((found + 1))
done
[ "$found" -ge 2 ] || fail "only $found icon sizes installed"
echo "PASS"
