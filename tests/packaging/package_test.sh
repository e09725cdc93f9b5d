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
[[ -f $cli && -f $app ]] || fail "cpack made $(ls "$work"/*.deb)"

# holds <package> <path>: the package installs that path.
holds() { grep -q " \./${2#/}\$" <<<"$(dpkg-deb -c "$1")" || fail "$(basename "$1") lacks $2"; }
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
cli_depends=$(dpkg-deb -f "$cli" Depends)
[[ $cli_depends != *qt* ]] || fail "tessera-cli depends on Qt: $cli_depends"
[[ $(dpkg-deb -f "$app" Depends) == *qt6-qpa-plugins* ]] || fail "tessera does not depend on Qt's platform plugins"

# Each program: position-independent, full RELRO, stack canaries, fortified calls, and no
# symbol table or debug sections.
dpkg-deb -x "$cli" "$work/root"
dpkg-deb -x "$app" "$work/root"
for program in "$work"/root/usr/bin/tessera-cli "$work"/root/usr/bin/tessera; do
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
    lintian -EvIL +pedantic --fail-on error,warning --tag-display-limit 0 "$cli" "$app" || fail "lintian"
else
    echo "lintian is not installed: its checks are left out"
fi
echo "packages tessera-cli and tessera: as expected"
