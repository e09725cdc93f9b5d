#!/usr/bin/env bash
# Builds tessera's two programs, its library libtessera and what their packages hold
# besides (no tests, benchmarks or fuzzing targets), and starts the desktop program, or says how to when there is no
# display to show it on.  cpack builds nothing itself, so the whole default target is
# built: with its compressed manual pages and changelog, `cd build && cpack -G DEB` works.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build -G Ninja -DTESSERA_BUILD_TESTS=OFF -DTESSERA_BUILD_BENCH=OFF
cmake --build build
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/app/tessera
fi
cat >&2 <<'END'
Built build/app/tessera and build/cli/tessera-cli.

There is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot
open.  Run it on a virtual X display:
    apt-get install xvfb && xvfb-run -a build/app/tessera
or from a desktop session, or with ssh -X.  tessera-cli needs no display:
END
exec build/cli/tessera-cli --help
