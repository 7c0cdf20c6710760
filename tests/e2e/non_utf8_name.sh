#!/usr/bin/env bash
# A picture whose name holds a byte that is not UTF-8, given on the command line, loads; the caption shows that byte
# as the replacement character.
source "$HUETRIM_E2E_LIB"

name=$'lat\xe9.bmp'
convert-im6.q16 -size 7x5 xc:'#30a0d0' "bmp3:$work/$name" || fail "cannot make the picture"
start_huetrim "$work/$name"
wait_for_caption "$window" "Huetrim (lat"$'\xef\xbf\xbd'".bmp)"
close_and_wait "$window"
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
echo "PASS"
