#!/usr/bin/env bash
# An install into an empty DESTDIR holds exactly the expected files, under the standard folders, with the licence
# and the changelog a distribution asks for.
source "$HUETRIM_INSTALL_LIB"

install_into "$scratch/root"
(cd "$scratch/root" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort >"$scratch/files"
check_file_list "the install" "$scratch/files"
for program in "$scratch"/root/usr/bin/*; do
    [ -x "$program" ] || fail "$(basename "$program") is not executable"
    [ -f "$scratch/root/usr/share/man/man1/$(basename "$program").1.gz" ] || fail "$(basename "$program") has no man page"
done
check_doc_files "$scratch/root"
echo "PASS"
