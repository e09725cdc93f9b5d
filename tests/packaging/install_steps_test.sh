#!/bin/bash
# The README's steps in the order written, in a copy of the source tree as a fresh clone
# has it: `bash scripts/run.sh` with no display, quiet, then its Install section's
# `cd build && cpack -G DEB`.  cpack packages what the build made and builds nothing
# itself, so this holds only if run.sh builds everything the packages are made of.
#   install_steps_test.sh <source folder>
set -euo pipefail
source=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files a clone holds, with their changes, and no build folder.
clone=$work/clone
mkdir "$clone"
git -C "$source" ls-files -z --cached --others --exclude-standard |
    (cd "$source" && xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$clone"

env -u DISPLAY -u WAYLAND_DISPLAY bash "$clone/scripts/run.sh" >"$work/run.log" 2>&1 ||
    { cat "$work/run.log"; fail "scripts/run.sh"; }
# A newcomer takes every warning for trouble: the build in run.sh's configuration has none,
# neither from cmake (a package that Qt looks for and does not find) nor from the compiler.
noise=$(grep -E '(warning|note): |Could NOT find|CMake Warning' "$work/run.log" || true)
[[ -z $noise ]] || fail "run.sh's build warns: $noise"
(cd "$clone/build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G DEB after run.sh"; }
for package in tessera-cli tessera libtessera1 libtessera-dev; do
    compgen -G "$clone/build/${package}_*.deb" >/dev/null || fail "cpack made no $package package"
done
