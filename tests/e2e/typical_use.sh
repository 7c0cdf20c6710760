#!/usr/bin/env bash
# The typical use, by mouse and keyboard only: load a picture through the dialog, pick both colours off the picture,
# replace, save through the dialog, then copy to the clipboard and import it back.
source "$HUETRIM_E2E_LIB"

# 20 x 10 pixels: red on the left, blue on the right, and one white pixel in the red.
convert-im6.q16 -size 10x10 xc:'#ff0000' -size 10x10 xc:'#0000ff' +append -fill white -draw 'point 2,2' \
    -type TrueColor BMP3:"$work/in.bmp"

start_huetrim
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool windowfocus --sync "$window"

press alt+l
dialog=$(wait_for_window '^Load Picture$')
type_into_field "$work/in.bmp"
xdotool key Return
wait_for_caption "$window" "Huetrim (in.bmp)"

# The picture sits at the viewport's inner top-left: the viewport is at 128,8 with a 2-pixel border.
wait_for_focus "$window"
xdotool mousemove --window "$window" $((130 + 5)) $((10 + 5)) click 1
xdotool mousemove --window "$window" $((130 + 15)) $((10 + 5)) click 3
# The swatches take the picked colours: the colour to replace at 96,72 and the replacing colour at 96,96.
wait_for_pixel "$window" $((96 + 5)) $((72 + 5)) "255,0,0"
wait_for_pixel "$window" $((96 + 5)) $((96 + 5)) "0,0,255"
press alt+r
# The display shows the result only once the scan has ended and given the commands back.
wait_for_pixel "$window" $((130 + 5)) $((10 + 5)) "0,0,255"

press alt+s
dialog=$(wait_for_window '^Save Image$')
type_into_field "$work/out.bmp"
xdotool key Return
# The file is written under another name and renamed into place, so once it is there it is whole.
saved() { [ -s "$work/out.bmp" ]; }
wait_until saved || fail "nothing was saved"

pixel() { convert-im6.q16 "$1" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" "info:" 2>/dev/null; }
at() { convert-im6.q16 "$1" -crop "1x1+$2+$3" +repage -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" info:; }
[ "$(identify -format %wx%h "$work/out.bmp")" = 20x10 ] || fail "saved size $(identify -format %wx%h "$work/out.bmp")"
[ "$(at "$work/out.bmp" 0 0)" = "0,0,255" ] || fail "red was not replaced: $(at "$work/out.bmp" 0 0)"
[ "$(at "$work/out.bmp" 9 9)" = "0,0,255" ] || fail "red was not replaced at 9,9"
[ "$(at "$work/out.bmp" 2 2)" = "255,255,255" ] || fail "the white pixel changed: $(at "$work/out.bmp" 2 2)"
[ "$(at "$work/out.bmp" 15 5)" = "0,0,255" ] || fail "blue changed"

# Copy, and read the clipboard as another program would.
press alt+c
offers_png() { xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -q 'image/png'; }
wait_until offers_png || fail "no PNG on the clipboard"
xclip -selection clipboard -t image/png -o >"$work/clip.png"
[ "$(compare -metric AE "$work/out.bmp" "$work/clip.png" null: 2>&1)" = 0 ] || fail "the clipboard holds another picture"

# Another program's picture on the clipboard comes in through Import.
convert-im6.q16 -size 30x20 xc:'#00ff00' "$work/green.png"
# xclip stays behind to serve the clipboard: keep it off the test's output and end it with the test.
xclip -selection clipboard -t image/png -i "$work/green.png" </dev/null >/dev/null 2>&1
serves_green() { xclip -selection clipboard -t image/png -o 2>/dev/null | cmp -s - "$work/green.png"; }
wait_until serves_green || fail "xclip did not take the clipboard"
press alt+i
wait_for_caption "$window" "Huetrim (<Clipboard>)"
import -window "$window" "$work/shot.png"
[ "$(at "$work/shot.png" $((130 + 29)) $((10 + 19)))" = "0,255,0" ] || fail "the imported picture is not shown"
[ "$(at "$work/shot.png" $((130 + 31)) $((10 + 5)))" != "0,255,0" ] || fail "the imported picture is shown too large"

close_and_wait "$window"
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
echo "PASS"
