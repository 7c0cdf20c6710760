#!/usr/bin/env bash
# The installed program, started from its DESTDIR with a picture file as its argument (as the desktop entry's %f
# passes it), shows it at start: for each picture type the desktop entry claims, the caption names the file. A file
# that is no picture gets the load's error message.
source "$HUETRIM_E2E_LIB"

DESTDIR=$work/root cmake --install "$HUETRIM_BUILD" --prefix /usr >"$work/install.log" 2>&1 ||
    fail "install failed: $(cat "$work/install.log")"
HUETRIM_BIN=$work/root/usr/bin/huetrim
mime_types=$(sed -n 's/^MimeType=//p' "$work/root/usr/share/applications/huetrim.desktop" | tr ';' ' ')
[ -n "$mime_types" ] || fail "the desktop entry names no MIME type"

mkdir "$work/pictures"
for type in $mime_types; do
    format=${type#image/}
    # A name with spaces, given relative to the folder the program starts in.
    name="sample $format.$format"
    convert-im6.q16 -size 7x5 xc:'#30a0d0' "$format:$work/pictures/$name" || fail "cannot make a $type picture"
    pushd "$work/pictures" >/dev/null
    start_huetrim "$name"
    popd >/dev/null
    wait_for_caption "$window" "Huetrim ($name)"
    close_and_wait "$window"
    [ "$exit_code" = 0 ] || fail "exit code $exit_code after loading $name"
done

echo "not a picture" >"$work/pictures/broken.bmp"
start_huetrim "$work/pictures/broken.bmp"
box=$(wait_for_window '^Error$')
xdotool windowactivate --sync "$box" 2>/dev/null || true
xdotool key Return
box_closed() { ! find_window '^Error$'; }
wait_until box_closed || fail "the error message did not close on Return"
wait_for_caption "$window" "Huetrim"
close_and_wait "$window"
echo "PASS"
