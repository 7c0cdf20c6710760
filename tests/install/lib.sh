# Shared by the install tests: a scratch folder and an install of the build tree into it.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Installs the build tree under /usr into the folder given, as a package or a distribution would.
install_into() {
    DESTDIR="$1" cmake --install "$HUETRIM_BUILD" --prefix /usr >"$scratch/install.log" 2>&1 ||
        fail "install failed: $(cat "$scratch/install.log")"
}

# The files an install must hold and nothing else, one path under the root per line, sorted.
expected_files() {
    grep -v '^#' "$HUETRIM_INSTALL_TESTS/expected-files" | LC_ALL=C sort
}

# Compares a sorted list of files with the expected one; the label says where the list comes from.
check_file_list() {
    local label=$1 actual=$2
    local diff
    if ! diff=$(diff <(expected_files) "$actual"); then
        fail "$label does not hold exactly the expected files (< missing, > unexpected):"$'\n'"$diff"
    fi
}
