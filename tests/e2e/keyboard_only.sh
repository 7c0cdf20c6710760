#!/usr/bin/env bash
# The whole work without the mouse: load with Alt+L, Tab to the picture, pick the colour to replace and the replacing
# colour with the pick cursor, Tab to the tolerance slider and step it, replace with Alt+R, save with Alt+S. The saved
# file shows that each step took.
source "$HUETRIM_E2E_LIB"

# 40 x 30 pixels: red on the left, two blues two apart on the right (#0000ff above, #0000fd below), and a green column
# that no step may touch.
convert-im6.q16 -size 20x30 xc:'#ff0000' \( -size 20x15 xc:'#0000ff' -size 20x15 xc:'#0000fd' -append \) +append \
    -fill '#00ff00' -draw 'line 0,0 0,29' -type TrueColor BMP3:"$work/in.bmp"
at() { convert-im6.q16 "$1" -crop "1x1+$2+$3" +repage -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" info:; }

start_huetrim
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool windowfocus --sync "$window"

press alt+l
wait_for_window '^Load Picture$' >/dev/null
type_into_field "$work/in.bmp"
xdotool key Return
wait_for_caption "$window" "Huetrim (in.bmp)"

# The focus is back on Load Picture; five Tabs reach the display picture (Replace, Copy, Save, the viewport, the
# picture). Its pick cursor starts at the picture's first pixel, in the green column; thirty to the right and
# twenty-five down it is in the lower blue: the colour to replace.
press Tab Tab Tab Tab Tab
for _ in $(seq 30); do press Right; done
for _ in $(seq 25); do press Down; done
press space
wait_for_pixel "$window" 108 80 "0,0,253"
# Twenty to the left, in the red: the replacing colour.
for _ in $(seq 20); do press Left; done
press shift+space
wait_for_pixel "$window" 108 104 "255,0,0"

# Nine Tabs from the picture to the slider (the highlighted colour, 1x, 2x, 4x, Import, 8x, Outline, Isolate, the
# slider); two steps to the right make the tolerance 2, which takes in both blues.
for _ in $(seq 9); do press Tab; done
press Right Right
press alt+r
wait_for_pixel "$window" $((130 + 30)) $((10 + 5)) "255,0,0"

press alt+s
wait_for_window '^Save Image$' >/dev/null
type_into_field "$work/out.bmp"
xdotool key Return
saved() { [ -s "$work/out.bmp" ]; }
wait_until saved || fail "nothing was saved"
[ "$(at "$work/out.bmp" 30 5)" = "255,0,0" ] || fail "the upper blue was not replaced: $(at "$work/out.bmp" 30 5)"
[ "$(at "$work/out.bmp" 30 25)" = "255,0,0" ] || fail "the lower blue was not replaced: $(at "$work/out.bmp" 30 25)"
[ "$(at "$work/out.bmp" 0 10)" = "0,255,0" ] || fail "the green column changed"
[ "$(at "$work/out.bmp" 10 10)" = "255,0,0" ] || fail "the red changed"

close_and_wait "$window"
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
echo "PASS"
