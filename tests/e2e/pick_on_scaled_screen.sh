#!/usr/bin/env bash
# On a scaled screen (150 %, 200 %) the X backend hands mouse positions rounded to whole widget pixels. A pick still
# reads the picture pixel under the cursor: at 1x each of a run of neighbouring screen pixels reads its own pixel,
# and at 2x each screen pixel of a cell reads that cell.
source "$HUETRIM_E2E_LIB"

# Red is 4 x the column and green 4 x the row, so the swatch tells which pixel was picked.
convert-im6.q16 -size 64x64 xc:black -channel R -fx 'i*4/255' -channel G -fx 'j*4/255' +channel \
    -type TrueColor BMP3:"$work/grad.bmp"

# A position of the window's layout at 96 DPI, in screen pixels at a scale.
scaled() { awk -v p="$1" -v s="$2" 'BEGIN { printf "%d", p * s + 0.5 }'; }

# Clicks a screen pixel of the picture at a zoom and checks that the swatch then shows the pixel. A pick of a far
# pixel, 40,40, comes first, so that the swatch changes with every pick and the check waits on this very one.
picks() {
    local zoom=$1 x=$2 y=$3 want
    xdotool mousemove --window "$window" $((vx + 40 * zoom)) $((vy + 40 * zoom)) click 1
    wait_until pixel_is "$window" "$sx" "$sy" "160,160,0" || fail "at $scale, ${zoom}x, the far pixel was not picked"
    xdotool mousemove --window "$window" $((vx + x)) $((vy + y)) click 1
    want="$((4 * (x / zoom))),$((4 * (y / zoom))),0"
    wait_until pixel_is "$window" "$sx" "$sy" "$want" ||
        fail "at $scale, ${zoom}x, screen pixel $x,$y picks $(screen_pixel "$window" "$sx" "$sy"), not $want"
}

for scale in 1.5 2; do
    QT_SCALE_FACTOR=$scale start_huetrim "$work/grad.bmp"
    # A click counts only once the window manager has taken the new window in and given it the focus.
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    wait_for_focus "$window"
    # The viewport's inner area starts at 130,10; the swatch of the colour to replace is at 96,72; the 2x button's
    # centre is at 50,284.
    vx=$(scaled 130 "$scale") vy=$(scaled 10 "$scale")
    sx=$(scaled 101 "$scale") sy=$(scaled 77 "$scale")
    wait_for_pixel "$window" $((vx + 1)) "$vy" "4,0,0"
    # Along a slanting line, columns and rows fall on every place of the rounding, and apart from each other.
    for d in $(seq 0 11); do picks 1 "$d" $((11 - d)); done

    xdotool mousemove --window "$window" "$(scaled 50 "$scale")" "$(scaled 284 "$scale")" click 1
    wait_for_pixel "$window" $((vx + 1)) "$vy" "0,0,0"
    for d in $(seq 0 11); do picks 2 "$d" $((11 - d)); done

    close_and_wait "$window"
    [ "$exit_code" = 0 ] || fail "exit code $exit_code at $scale"
done
echo "PASS"
