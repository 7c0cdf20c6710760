#!/usr/bin/env bash
# The keyboard's way back: load with Ctrl+O, pick both colours, replace, undo with Ctrl+Z, save with Ctrl+S as PNG;
# the saved file holds the loaded picture. Then redo with Ctrl+Y and save again: it holds the replaced one.
source "$HUETRIM_E2E_LIB"

# 20 x 10 pixels: red on the left, blue on the right, and one white pixel in the red.
convert-im6.q16 -size 10x10 xc:'#ff0000' -size 10x10 xc:'#0000ff' +append -fill white -draw 'point 2,2' \
    -type TrueColor BMP3:"$work/in.bmp"

at() { convert-im6.q16 "$1" -crop "1x1+$2+$3" +repage -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" info:; }
# Saves through Ctrl+S under the name and waits for the file, which is renamed into place once whole.
save_as() {
    rm -f "$1"
    press ctrl+s
    wait_for_window '^Save Image$' >/dev/null
    type_into_field "$1"
    xdotool key Return
    saved() { [ -s "$1" ]; }
    wait_until saved "$1" || fail "nothing was saved as $1"
}

start_huetrim
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool windowfocus --sync "$window"

press ctrl+o
wait_for_window '^Load Picture$' >/dev/null
type_into_field "$work/in.bmp"
xdotool key Return
wait_for_caption "$window" "Huetrim (in.bmp)"

# The picture sits at the viewport's inner top-left: the viewport is at 128,8 with a 2-pixel border. The swatches of
# the colour to replace and of the replacing colour lie at 96,72 and 96,96.
wait_for_focus "$window"
xdotool mousemove --window "$window" $((130 + 5)) $((10 + 5)) click 1
wait_for_pixel "$window" 108 80 "255,0,0"
xdotool mousemove --window "$window" $((130 + 15)) $((10 + 5)) click 3
wait_for_pixel "$window" 108 104 "0,0,255"
press alt+r
wait_for_pixel "$window" $((130 + 5)) $((10 + 5)) "0,0,255"

press ctrl+z
wait_for_pixel "$window" $((130 + 5)) $((10 + 5)) "255,0,0"
save_as "$work/undone.png"
[ "$(head -c 4 "$work/undone.png" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "not saved as PNG"
[ "$(compare -metric AE "$work/in.bmp" "$work/undone.png" null: 2>&1)" = 0 ] || fail "the undone picture differs"

press ctrl+y
wait_for_pixel "$window" $((130 + 5)) $((10 + 5)) "0,0,255"
save_as "$work/redone.bmp"
[ "$(head -c 2 "$work/redone.bmp")" = BM ] || fail "not saved as BMP"
[ "$(at "$work/redone.bmp" 0 0)" = "0,0,255" ] || fail "red was not replaced: $(at "$work/redone.bmp" 0 0)"
[ "$(at "$work/redone.bmp" 2 2)" = "255,255,255" ] || fail "the white pixel changed"

close_and_wait "$window"
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
echo "PASS"
