#!/bin/sh
# The release command: makes the Windows package, quorvane-routines-<version>-win64.zip, from the
# committed tree (HEAD), twice, in two folders of different names and depths, and checks that
# the two builds gave the same DLL and the same zip, byte for byte. The package is left in
# build/release/ and both builds' SHA-256 values are printed. Uncommitted changes are not in it.
#
# Each build is the win64 preset's DLL and `cpack --preset win64` (CPack's ZIP generator over
# the install rules, then strip-nondeterminism; see packaging/windows_package.cmake), with
# SOURCE_DATE_EPOCH set to the commit's time.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

sh scripts/install_packages.sh cmake ninja-build git g++-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 googletest python3 strip-nondeterminism

commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "note: the working tree has uncommitted changes; the release is built from $commit alone"
fi
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

out=$root/build/release
first=$out/first
second=$out/second/in/a/deeper/folder
rm -rf "$out"

build() {  # build FOLDER: the commit's tree exported into FOLDER and packaged there
    mkdir -p "$1"
    git archive --format=tar "$commit" | tar -x -C "$1"
    (
        cd "$1"
        cmake --preset win64 >/dev/null
        cmake --build --preset win64 --target quorvane_routines -j "$jobs" >/dev/null
        cpack --preset win64 >/dev/null
    )
}

echo "== building $commit in $first"
build "$first"
echo "== building $commit in $second"
build "$second"

package=$(cd "$first/build/win64/package" && ls *.zip)
status=0
for file in build/win64/quorvane_routines.dll "build/win64/package/$package"; do
    a=$(sha256sum < "$first/$file" | cut -d' ' -f1)
    b=$(sha256sum < "$second/$file" | cut -d' ' -f1)
    name=$(basename "$file")
    echo "$name: $a (first build)"
    echo "$name: $b (second build)"
    if [ "$a" != "$b" ]; then
        echo "FAIL: the two builds gave different bytes of $name" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] || exit 1

cp "$first/build/win64/package/$package" "$out/"
echo "== $out/$package: the same bytes from both builds"
# The test command's package test runs the zip of this checkout's win64 build: the same bytes
# when that build is of this commit.
tested=$root/build/win64/package/$package
if [ -f "$tested" ]; then
    if cmp -s "$tested" "$out/$package"; then
        echo "   and the same bytes as $tested, which scripts/test.sh tested"
    else
        echo "   $tested (the test command's) differs: built from another state of the tree"
    fi
fi
