#!/usr/bin/env bash
# The Debian package holds exactly the files an install holds, owned by root, with the licence and the changelog of
# its version, and depends on the Debian packages that provide every library its programs link, and on nothing
# else. It is only built and inspected here, never installed.
source "$HUETRIM_INSTALL_LIB"

cpack --config "$HUETRIM_BUILD/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
debs=("$scratch"/pkg/huetrim_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single huetrim_*.deb: $(ls "$scratch/pkg")"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = huetrim ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$HUETRIM_VERSION" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "architecture $(dpkg-deb -f "$deb" Architecture)"

dpkg-deb -c "$deb" >"$scratch/contents"
awk '$1 !~ /^d/ {print $6}' "$scratch/contents" | sed 's|^\./||' | LC_ALL=C sort >"$scratch/files"
check_file_list "the package" "$scratch/files"
if owners=$(awk '$2 != "root/root"' "$scratch/contents") && [ -n "$owners" ]; then
    fail "files not owned by root:"$'\n'"$owners"
fi

# Depends: "a (>= 1), b | c, ..."; one name per line.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package has no dependencies"
names=$(tr ',|' '\n\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -v '^$')
for name in $names; do
    dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null | grep -qx installed ||
        fail "the package depends on $name, which is no Debian package known here"
done

# Every library a packaged program or private library links must come from a package it depends on; ldd names the
# dynamic loader by its path alone.
dpkg-deb -x "$deb" "$scratch/root"
check_doc_files "$scratch/root"
for program in "$scratch"/root/usr/bin/* "$scratch"/root/usr/lib/*/huetrim/*.so; do
    libs=$(ldd "$program")
    for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(awk -v so="$soname" '$1 == so {print $3} $1 ~ ("/" so "$") {print $1}' <<<"$libs")
        [ -n "$path" ] || fail "$(basename "$program") needs $soname, which is not found"
        path=$(readlink -f "$path")
        owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "${path#/usr}" 2>/dev/null || dpkg -S "/usr$path" 2>/dev/null) ||
            fail "no Debian package provides $path"
        owner=${owner%%:*}
        grep -qx "$owner" <<<"$names" || fail "$(basename "$program") links $soname from $owner, which the package does not depend on"
    done
done
echo "PASS"
