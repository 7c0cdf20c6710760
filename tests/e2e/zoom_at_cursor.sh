#!/usr/bin/env bash
# Ctrl and the wheel zoom where the user looks: a notch in, then a notch out, keep the picture's point under the
# cursor where it is, within a pixel; Ctrl+0 then shows the whole picture.
source "$HUETRIM_E2E_LIB"

# 600 x 500 pixels, each of its own colour in red and green (its column and row, up to 255), blue 77.
convert-im6.q16 -size 600x500 xc:black -channel R -fx '(i%256)/255' -channel G -fx '(j%256)/255' -channel B \
    -fx '77/255' +channel -type TrueColor BMP3:"$work/in.bmp"

start_huetrim "$work/in.bmp"
wait_for_caption "$window" "Huetrim (in.bmp)"
xdotool windowactivate --sync "$window" 2>/dev/null || true
wait_for_focus "$window"

# The viewport's inner area starts at 130,10; the cursor over the picture's pixel 100,120.
x=$((130 + 100)) y=$((10 + 120))
wait_for_pixel "$window" "$x" "$y" "100,120,77"
near() { # r,g within one of the expected
    local r g
    IFS=, read -r r g _ <<<"$(screen_pixel "$window" "$x" "$y")"
    [ $((r - $1)) -ge -1 ] && [ $((r - $1)) -le 1 ] && [ $((g - $2)) -ge -1 ] && [ $((g - $2)) -le 1 ]
}
xdotool mousemove --window "$window" "$x" "$y"
xdotool keydown ctrl click 4 keyup ctrl
# At 2x the viewport's corner shows the picture's pixel 50,60, and the cursor still the same pixel.
wait_for_pixel "$window" 130 10 "50,60,77"
near 100 120 || fail "after zooming in the cursor shows $(screen_pixel "$window" "$x" "$y")"
xdotool keydown ctrl click 5 keyup ctrl
wait_for_pixel "$window" 130 10 "0,0,77"
near 100 120 || fail "after zooming out the cursor shows $(screen_pixel "$window" "$x" "$y")"

# The whole picture: 600 pixels in the viewport's 373, so each shown pixel stands for more than one and one of the
# last columns (590 to 599, red 78 to 87) is shown near the viewport's right edge.
press ctrl+0
wait_for_pixel "$window" 130 10 "0,0,77"
whole() {
    local r
    r=$(screen_pixel "$window" $((130 + 369)) 10 | cut -d, -f1)
    [ "$r" -ge 78 ] && [ "$r" -le 87 ]
}
wait_until whole || fail "the whole picture is not shown: near the right edge $(screen_pixel "$window" $((130 + 369)) 10)"

close_and_wait "$window"
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
echo "PASS"
