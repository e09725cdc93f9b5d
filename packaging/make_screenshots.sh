#!/bin/bash
# Makes the screenshots that the metainfo shows, with the real window on the X display in
# $DISPLAY: the window at start, and after a document was loaded and its picture
# extracted.  Needs xdotool and ImageMagick's import.
#   xvfb-run -a -s "-screen 0 1024x768x24" packaging/make_screenshots.sh \
#       build/app/tessera build/cli/tessera-cli res/screenshots
set -euo pipefail
program=$(realpath "$1") cli=$(realpath "$2") out=$(realpath "$3")
# A fixed, plain folder: its path shows in the second screenshot.
work=${TMPDIR:-/tmp}/tessera-screenshots
rm -rf "$work"
pid=
cleanup() {
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
    rm -rf "$work"
}
trap cleanup EXIT
wait_for() {
    for _ in $(seq 200); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "gave up waiting for: $*" >&2
    exit 1
}
window_named() { xdotool search --onlyvisible --name "^$1\$"; }
shoot() { sleep 1; import -window "$main" "$out/$1"; }

mkdir -p "$out" "$work/home" "$work/runtime" "$work/album/photos"
chmod 700 "$work/runtime"
cp "$(dirname "$0")/../res/icons/tessera-256.png" "$work/album/photos/mosaic.png"
printf '<?xml version="1.0"?>\n<album><image name="photos/mosaic.png"/></album>\n' >"$work/album/album.xml"
"$cli" embed "$work/album/album.xml" >/dev/null
rm "$work/album/photos/mosaic.png"

env -u XDG_CURRENT_DESKTOP -u QT_QPA_PLATFORMTHEME -u QT_QPA_PLATFORM \
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" "$program" &
pid=$!
wait_for window_named tessera
main=$(window_named tessera | head -n1)
xdotool windowfocus --sync "$main"
shoot start.png

xdotool key space                      # Load has the focus at start
wait_for window_named "Load XML Document"
xdotool windowfocus --sync "$(window_named "Load XML Document" | head -n1)"
xdotool type --delay 20 "$work/album/album.xml"
xdotool key Return
wait_for bash -c "! xdotool search --onlyvisible --name '^Load XML Document\$'"
xdotool windowfocus --sync "$main"
sleep 0.5
xdotool key Tab Tab Tab space          # Load -> path field -> Embed -> Extract
wait_for test -f "$work/album/photos/mosaic.png"
shoot extracted.png
xdotool key Escape
wait "$pid"
pid=
