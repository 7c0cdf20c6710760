#!/usr/bin/env bash
# An install into an empty DESTDIR holds exactly the expected files, under the standard folders.
source "$HUETRIM_INSTALL_LIB"

install_into "$scratch/root"
(cd "$scratch/root" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort >"$scratch/files"
check_file_list "the install" "$scratch/files"
for program in "$scratch"/root/usr/bin/*; do
    [ -x "$program" ] || fail "$(basename "$program") is not executable"
    [ -f "$scratch/root/usr/share/man/man1/$(basename "$program").1.gz" ] || fail "$(basename "$program") has no man page"
done
echo "PASS"
