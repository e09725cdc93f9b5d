#!/bin/bash
# The Debian packages as `cpack -G DEB` makes them from a built tree: what each holds and
# depends on, hardened and stripped programs, and lintian's verdict when it is installed.
#   package_test.sh <build folder> <desktop entry>
set -euo pipefail
build=$1 desktop=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The desktop entry offers no file types while the window takes no file to open.
if grep -q '^MimeType=' "$desktop"; then
    grep -q '^Exec=.*%[fFuU]' "$desktop" || fail "$desktop declares MimeType but its Exec takes no file"
fi

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
cli=$(echo "$work"/tessera-cli_*.deb)
app=$(echo "$work"/tessera_*.deb)
lib=$(echo "$work"/libtessera1_*.deb)
dev=$(echo "$work"/libtessera-dev_*.deb)
[[ -f $cli && -f $app && -f $lib && -f $dev ]] || fail "cpack made $(ls "$work"/*.deb)"
# The Python module's package, where the build has the module.
python=$(echo "$work"/python3-tessera_*.deb)
[[ -f $python ]] || python=

# holds <package> <path>: the package installs that path (a file, or a link).
holds() { grep -q " \./${2#/}\( -> .*\)\?\$" <<<"$(dpkg-deb -c "$1")" || fail "$(basename "$1") lacks $2"; }
for path in /usr/bin/tessera-cli /usr/share/man/man1/tessera-cli.1.gz /usr/share/doc/tessera-cli/copyright \
            /usr/share/doc/tessera-cli/changelog.gz /usr/share/bash-completion/completions/tessera-cli \
            /usr/share/zsh/vendor-completions/_tessera-cli /usr/share/fish/vendor_completions.d/tessera-cli.fish; do
    holds "$cli" "$path"
done
for path in /usr/bin/tessera /usr/share/man/man1/tessera.1.gz /usr/share/doc/tessera/copyright \
            /usr/share/doc/tessera/changelog.gz /usr/share/tessera/settings/settings.xml \
            /usr/share/tessera/settings/user.xml /usr/share/applications/org.tessera.Tessera.desktop \
            /usr/share/metainfo/org.tessera.Tessera.metainfo.xml; do
    holds "$app" "$path"
done
for deb in "$cli" "$app"; do
    ! grep -q ' \./usr/lib/' <<<"$(dpkg-deb -c "$deb")" || fail "$(basename "$deb") installs into /usr/lib"
done
# The library in the folder of its architecture, under its full version and its SONAME;
# the link that the linker looks for, the header, pkg-config's file and the CMake package
# only in the development package.
version=$(dpkg-deb -f "$lib" Version)
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for path in "$libdir/libtessera.so.$version" "$libdir/libtessera.so.1" /usr/share/doc/libtessera1/copyright \
            /usr/share/doc/libtessera1/changelog.gz; do
    holds "$lib" "$path"
done
for path in "$libdir/libtessera.so" /usr/include/tessera/tessera.h "$libdir/pkgconfig/tessera.pc" \
            "$libdir/cmake/tessera/tesseraConfig.cmake" "$libdir/cmake/tessera/tesseraConfigVersion.cmake" \
            "$libdir/cmake/tessera/tesseraTargets.cmake" /usr/share/doc/libtessera-dev/copyright \
            /usr/share/doc/libtessera-dev/changelog.gz; do
    holds "$dev" "$path"
done
! grep -q ' \./[^ ]*libtessera\.so\.[0-9]' <<<"$(dpkg-deb -c "$dev")" || fail "libtessera-dev holds the library itself"
[[ $(dpkg-deb -f "$dev" Depends) == *"libtessera1 (= $version)"* ]] || fail "libtessera-dev does not depend on libtessera1 (= $version)"
[[ $(dpkg-deb -f "$lib" Depends) == *libxml2* ]] || fail "libtessera1 does not depend on libxml2"
# dpkg learns from the shlibs and symbols files what programs built against the library
# depend on; the ldconfig trigger takes the place of maintainer scripts.
control=$(dpkg-deb -I "$lib")
for file in shlibs symbols triggers; do
    grep -qw "$file" <<<"$control" || fail "libtessera1 has no $file file"
done
! grep -qw 'postinst\|postrm' <<<"$control" || fail "libtessera1 has maintainer scripts"
[[ $(dpkg-deb -I "$lib" shlibs) == "libtessera 1 libtessera1 (>= $version)" ]] || fail "libtessera1's shlibs: $(dpkg-deb -I "$lib" shlibs)"
[[ $(dpkg-deb -I "$lib" triggers) == "activate-noawait ldconfig" ]] || fail "libtessera1's triggers: $(dpkg-deb -I "$lib" triggers)"
if [[ -n $python ]]; then
    site=/usr/lib/python3/dist-packages/tessera
    for path in $site/__init__.py $site/__init__.pyi $site/py.typed /usr/share/doc/python3-tessera/copyright; do
        holds "$python" "$path"
    done
    grep -q " \./${site#/}/_tessera\.cpython-[0-9]*-.*\.so\$" <<<"$(dpkg-deb -c "$python")" ||
        fail "python3-tessera lacks its extension under its ABI-tagged name"
    [[ $(dpkg-deb -f "$python" Depends) == *"python3 (>= 3."* ]] || fail "python3-tessera does not depend on python3"
fi
cli_depends=$(dpkg-deb -f "$cli" Depends)
[[ $cli_depends != *qt* ]] || fail "tessera-cli depends on Qt: $cli_depends"
[[ $(dpkg-deb -f "$app" Depends) == *qt6-qpa-plugins* ]] || fail "tessera does not depend on Qt's platform plugins"

# Each program, and the library: position-independent, full RELRO, stack canaries,
# fortified calls, and no symbol table or debug sections.
for deb in "$cli" "$app" "$lib"; do dpkg-deb -x "$deb" "$work/root"; done
for program in "$work"/root/usr/bin/tessera-cli "$work"/root/usr/bin/tessera "$work/root$libdir/libtessera.so.$version"; do
    name=$(basename "$program")
    grep -q 'Type:.*DYN' <<<"$(readelf -h "$program")" || fail "$name is not position-independent"
    grep -q GNU_RELRO <<<"$(readelf -l "$program")" || fail "$name has no RELRO"
    grep -q 'FLAGS.*BIND_NOW' <<<"$(readelf -d "$program")" || fail "$name resolves symbols lazily"
    symbols=$(readelf --dyn-syms -W "$program")
    grep -q __stack_chk_fail <<<"$symbols" || fail "$name has no stack protector"
    grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "$name calls no fortified function"
    ! grep -q '\.symtab\|\.debug_\|\.comment' <<<"$(readelf -S -W "$program")" || fail "$name is not stripped"
done

if command -v lintian >/dev/null; then
    lintian -EvIL +pedantic --fail-on error,warning --tag-display-limit 0 "$cli" "$app" "$lib" "$dev" $python || fail "lintian"
else
    echo "lintian is not installed: its checks are left out"
fi
echo "packages tessera-cli, tessera, libtessera1, libtessera-dev${python:+ and python3-tessera}: as expected"
