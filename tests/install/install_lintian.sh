#!/usr/bin/env bash
# lintian, Debian's package checker, finds nothing at error or warning level in the package: a licence and a
# changelog, hardened and stripped binaries, a description within Debian's line length.
source "$HUETRIM_INSTALL_LIB"

cpack --config "$HUETRIM_BUILD/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
debs=("$scratch"/pkg/huetrim_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no huetrim_*.deb: $(ls "$scratch/pkg")"

# Its tags are printed as "E: package: tag details" and "W: ..."; anything at those levels fails, whatever the
# exit status says.
status=0
lintian --fail-on error,warning --display-level '>=warning' "${debs[0]}" >"$scratch/lintian.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q '^[EW]: ' "$scratch/lintian.log"; then
    fail "lintian (status $status):"$'\n'"$(cat "$scratch/lintian.log")"
fi
echo "PASS"
