#!/usr/bin/env bash
# A photo-sized picture, 4000 x 3000, far beyond what one-twip scroll steps reach: both bars dragged to their ends
# show its bottom-right corner at the viewport's bottom-right, and a click there picks that corner's pixel.
source "$HUETRIM_E2E_LIB"

# A gradient with a yellow block in the bottom-right corner whose last pixels are red, green (left of it) and blue
# (above it).
convert-im6.q16 -size 4000x3000 gradient:'#204060-#a0c0e0' -fill '#ffff00' -draw 'rectangle 3960,2960 3999,2999' \
    -fill '#ff0000' -draw 'point 3999,2999' -fill '#00ff00' -draw 'point 3998,2999' \
    -fill '#0000ff' -draw 'point 3999,2998' -type TrueColor BMP3:"$work/photo.bmp"

start_huetrim
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool windowfocus --sync "$window"
press alt+l
wait_for_window '^Load Picture$' >/dev/null
type_into_field "$work/photo.bmp"
xdotool key Return
wait_for_caption "$window" "Huetrim (photo.bmp)"

# The viewport's inner area starts at 130,10 and is 373 x 429 pixels; both bars are 17 pixels thick, so the
# picture's last visible pixel sits at 130 + 373 - 17 - 1, 10 + 429 - 17 - 1 once scrolled to the end.
right=$((130 + 373 - 17 - 1))
bottom=$((10 + 429 - 17 - 1))
wait_for_pixel "$window" 130 10 "32,64,96"
wait_for_focus "$window"
# Each thumb starts right after its bar's first arrow; drag it past the bar's far end. The vertical bar is at its end
# once the viewport's bottom-left pixel shows the picture's last row, the horizontal one once the corner shows red.
drag_until "$window" $((right + 9)) 36 $((right + 9)) 700 pixel_is "$window" 130 "$bottom" "160,192,224" ||
    fail "the vertical bar's drag did not reach its end: pixel 130,$bottom shows $(screen_pixel "$window" 130 "$bottom")"
drag_until "$window" 158 $((bottom + 9)) 1000 $((bottom + 9)) pixel_is "$window" "$right" "$bottom" "255,0,0" ||
    fail "the horizontal bar's drag did not reach its end: pixel $right,$bottom shows $(screen_pixel "$window" "$right" "$bottom")"
import -window "$window" "$work/shot.png"
at() { convert-im6.q16 "$1" -crop "1x1+$2+$3" +repage -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" info:; }
[ "$(at "$work/shot.png" $((right - 1)) "$bottom")" = "0,255,0" ] || fail "the pixel left of the corner is not shown"
[ "$(at "$work/shot.png" "$right" $((bottom - 1)))" = "0,0,255" ] || fail "the pixel above the corner is not shown"
[ "$(at "$work/shot.png" $((right - 30)) $((bottom - 30)))" = "255,255,0" ] || fail "the corner block is not shown"
if [ -n "${HUETRIM_E2E_SHOTS:-}" ]; then cp "$work/shot.png" "$HUETRIM_E2E_SHOTS/scrolled_to_corner.png"; fi

# A pick there reads that very pixel: the swatch of the colour to replace turns red.
xdotool mousemove --window "$window" "$right" "$bottom" click 1
wait_for_pixel "$window" $((96 + 5)) $((72 + 5)) "255,0,0"

close_and_wait "$window"
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
echo "PASS"
