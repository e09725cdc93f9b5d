#!/bin/bash
# Makes the screenshots that the metainfo shows, with the real window on the X display in
# $DISPLAY, each 1280 x 720 (16:9): the window at start, and the window after a document
# was loaded and its pictures extracted, beside its contents view.  The document is
# /home/user/Documents/catalogue.xml, in a private mount of its own (unshare), so that
# the path shown is the one a user would see.  Needs xdotool, ImageMagick and unshare.
#   xvfb-run -a -s "-screen 0 1280x1024x24" packaging/make_screenshots.sh \
#       build/app/tessera build/cli/tessera-cli res/screenshots [--menu]
# --menu also writes contents-menu.png: the contents view with its rows' menu open.
# The window speaks the language of the locale it is given (LANGUAGE=de, ...).
set -euo pipefail
program=$(realpath "$1") cli=$(realpath "$2") out=$(realpath "$3") menu=${4:-}
icons=$(realpath "$(dirname "$0")/../res/icons")
if [[ ${TESSERA_SCREENSHOT_MOUNTED:-} != 1 ]]; then
    # /home becomes an empty folder of this run's own; the real one is not touched.
    exec env TESSERA_SCREENSHOT_MOUNTED=1 unshare --map-root-user --mount \
        bash -c 'mount -t tmpfs tessera-screenshots /home && exec "$0" "$@"' "$0" "$program" "$cli" "$out" $menu
fi
home=/home/user
work=$home/Documents
runtime=$(mktemp -d)
pid=
cleanup() {
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
    rm -rf "$runtime"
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
grab() { sleep 1; import -window "$1" "$runtime/$2"; }
# The captures on a plain 1280 x 720 background: each "capture +x+y".
compose() {
    local target=$1 args=()
    shift
    while (($#)); do args+=("$runtime/$1" -geometry "$2" -composite); shift 2; done
    convert -size 1280x720 xc:'#d9dde3' "${args[@]}" "$out/$target"
}

mkdir -p "$out" "$work/photos" "$home/.config"
chmod 700 "$runtime"
cp "$icons/tessera-256.png" "$work/photos/mosaic.png"
cp "$icons/tessera-48.png" "$work/photos/tile.png"
convert -size 64x40 xc:orange -type Palette PNG8:"$work/photos/orange.png"
printf '<?xml version="1.0"?>\n<catalogue>\n  <image name="photos/mosaic.png"/>\n  <image name="photos/tile.png"/>\n  <image name="photos/orange.png"/>\n</catalogue>\n' \
    >"$work/catalogue.xml"
"$cli" embed "$work/catalogue.xml" >/dev/null
rm "$work/photos/"*.png

# Starts the program at a scale, and waits for its window.
start() {
    env -u XDG_CURRENT_DESKTOP -u QT_QPA_PLATFORMTHEME -u QT_QPA_PLATFORM \
        HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$runtime" QT_SCALE_FACTOR=$1 "$program" &
    pid=$!
    wait_for window_named tessera
    main=$(window_named tessera | head -n1)
    xdotool windowfocus --sync "$main"
}
stop() {
    xdotool windowfocus --sync "$main"
    xdotool key Escape
    wait "$pid"
    pid=
}

# The window alone, large.
start 2
grab "$main" start-window.png
compose start.png start-window.png +201+240
stop

# The window and its contents view, at a scale at which both fit.
start 1.25
xdotool key space                      # Load has the focus at start
wait_for xdotool search --onlyvisible --name "XML"
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "XML" | head -n1)"
xdotool type --delay 20 "$work/catalogue.xml"
xdotool key Return
wait_for bash -c "! xdotool search --onlyvisible --name XML"
xdotool windowfocus --sync "$main"
sleep 2                                # the document opens off the window's thread
xdotool key Tab Tab Tab space          # Load -> path field -> Embed -> Extract
wait_for test -f "$work/photos/orange.png"
grab "$main" extracted-window.png      # before the contents view stands over it
xdotool key ctrl+i
wait_for xdotool search --onlyvisible --name "catalogue.xml"
contents=$(xdotool search --onlyvisible --name "catalogue.xml" | head -n1)
xdotool windowfocus --sync "$contents"
sleep 1
xdotool key Tab Down Down Down         # the list gets the focus; the first stored picture
grab "$contents" contents-window.png
compose extracted.png extracted-window.png +20+20 contents-window.png +360+160
if [[ $menu == --menu ]]; then
    eval "$(xdotool getwindowgeometry --shell "$contents")"
    xdotool mousemove --window "$contents" 200 230 click 3
    sleep 1
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$out/contents-menu.png"
    xdotool key Escape
fi
stop
