#!/bin/bash
# libtessera as a program of its users gets it: the packages libtessera1 and libtessera-dev
# as cpack makes them, unpacked into a folder of their own with `dpkg -x` (no root
# needed), the program of examples/ built against them once with pkg-config (its
# Makefile) and once with CMake's find_package (its CMakeLists.txt), and each run on a
# small document with the unpacked library.
#   library_example_test.sh <build folder> <source folder>
set -euo pipefail
build=$1 source=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs" -D CPACK_COMPONENTS_ALL="lib;dev" \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
root=$work/root
for package in libtessera1 libtessera-dev; do
    deb=$(echo "$work/debs/${package}"_*.deb)
    [[ -f $deb ]] || fail "cpack made no $package package"
    dpkg -x "$deb" "$root"
done
libdir=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# With pkg-config: the unpacked root stands for the system's, so that the paths of
# tessera.pc (prefix /usr) lead into it.
cp -r "$source/examples" "$work/with-pkg-config"
flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs tessera)
[[ $flags == *"-I$root/usr/include"* && $flags == *"-L$libdir"* && $flags == *-ltessera* ]] ||
    fail "pkg-config --cflags --libs tessera: $flags"
PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_PATH=$libdir/pkgconfig make -C "$work/with-pkg-config" \
    CXXFLAGS="-O1 -Wall -Wextra -Werror" >"$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make with pkg-config"; }

# With CMake: find_package(tessera CONFIG) finds the package under the prefix given.
cmake -S "$source/examples" -B "$work/with-cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_PREFIX_PATH=$root/usr" "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror" >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/with-cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "the build with CMake"; }
grep -q "tessera_DIR:PATH=$libdir/cmake/tessera" "$work/with-cmake/CMakeCache.txt" ||
    fail "find_package found $(grep tessera_DIR "$work/with-cmake/CMakeCache.txt")"

# A document that names a picture that is there and one that is not, and stores one.
doc=$work/album
mkdir "$doc"
printf '12345' >"$doc/a.png"
printf '<album><image name="a.png"/><image name="gone.png"/><binary name="pics/b.png">YWJj</binary></album>' \
    >"$doc/album.xml"
expected='image "a.png": 5 bytes
image "gone.png": missing
binary "pics/b.png": 3 bytes
"pics/b.png" extracted.
Extracted 1 file(s).'
for program in "$work/with-pkg-config/list_and_extract" "$work/with-cmake/list_and_extract"; do
    how=$(basename "$(dirname "$program")")
    loaded=$(LD_LIBRARY_PATH=$libdir ldd "$program" | sed -n 's/.*libtessera\.so\.1 => \([^ ]*\).*/\1/p')
    [[ $loaded == "$libdir/libtessera.so.1" ]] || fail "$how: the program loads '$loaded'"
    status=0
    output=$(cd / && LD_LIBRARY_PATH=$libdir "$program" "$doc/album.xml") || status=$?
    [[ $status -eq 0 ]] || fail "$how: exit status $status; output: $output"
    [[ $output == "$expected" ]] || fail "$how: the output is
$output
and not
$expected"
    [[ $(cat "$doc/pics/b.png") == abc ]] || fail "$how: pics/b.png holds '$(cat "$doc/pics/b.png" 2>&1)'"
    rm -r "$doc/pics"
done
echo "the example builds against libtessera1 and libtessera-dev with pkg-config and with CMake, and runs"
