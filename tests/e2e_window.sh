#!/bin/bash
# One run of the real desktop program on the X display in $DISPLAY (ctest starts it under
# xvfb-run): Load from the keyboard, a document path typed into the file dialog, Extract,
# the contents view opened with Ctrl+I and closed, then the window closed; then a second
# run closed with Ctrl+Q.  Checks the
# extracted file, the end of the process and the user file that the settings store
# writes at exit.
#   e2e_window.sh <built tessera program>
set -euo pipefail

program=$1
work=$(mktemp -d)
pid=
cleanup() {
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits until the command succeeds; gives up after about 20 seconds.
wait_for() {
    local what=$1; shift
    for _ in $(seq 200); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    fail "gave up waiting for $what"
}
window_named() { xdotool search --onlyvisible --name "^$1\$"; }
window_gone() { ! xdotool search --onlyvisible --name "^$1\$"; }
focused() { [[ $(xdotool getwindowfocus) == "$1" ]]; }

# The program runs from a folder of its own, with the settings folder beside it.
mkdir -p "$work/prog" "$work/home" "$work/runtime" "$work/doc folder"
chmod 700 "$work/runtime"
cp "$program" "$work/prog/tessera"
cp -r "$(dirname "$program")/settings" "$work/prog/settings"
printf '<user><cover/></user>\n' > "$work/prog/settings/user.xml"
cp "$work/prog/settings/settings.xml" "$work/settings-before.xml"

# A document with one picture: "abc" as picture text.
document="$work/doc folder/pictures.xml"
printf '<?xml version="1.0"?>\n<doc><image name="pic.bin"/><binary name="pic.bin">YWJj</binary></doc>\n' > "$document"

# Arguments other than --help and --version are ignored; a desktop session's own file
# dialog is not wanted here, and the windows are found by their English titles whatever
# the machine's language.
start_program() {
    env -u XDG_CURRENT_DESKTOP -u QT_QPA_PLATFORMTHEME -u QT_QPA_PLATFORM -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C \
        HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
        "$work/prog/tessera" -platform offscreen --load "$work/nowhere.xml" &
    pid=$!
}
start_program

wait_for "the main window" window_named tessera
main=$(window_named tessera | head -n1)
xdotool windowfocus --sync "$main"
xdotool key space                      # Load has the focus at start

wait_for "the file dialog" window_named "Load XML Document"
xdotool windowfocus --sync "$(window_named "Load XML Document" | head -n1)"
xdotool type --delay 20 "$document"
xdotool key Return
wait_for "the file dialog to close" window_gone "Load XML Document"

# Keys go to the main window only once it has the focus back from the file dialog and
# has handled what was queued before (on a busy machine that takes a moment).
xdotool windowfocus --sync "$main"
wait_for "the main window to have the focus" focused "$main"
sleep 0.5
xdotool key Tab Tab Tab space          # Load -> path field -> Embed -> Extract
wait_for "the extracted picture" test -f "$work/doc folder/pic.bin"
[[ $(cat "$work/doc folder/pic.bin") == abc ]] || fail "pic.bin holds '$(cat "$work/doc folder/pic.bin")'"

# The contents view from the keyboard, titled with the document's name (in any language),
# and closed again.
xdotool key ctrl+i
wait_for "the contents view" xdotool search --onlyvisible --name 'pictures\.xml'
contents=$(xdotool search --onlyvisible --name 'pictures\.xml' | head -n1)
xdotool windowfocus --sync "$contents"
wait_for "the contents view to have the focus" focused "$contents"
xdotool key Escape                     # the view's Close
wait_for "the contents view to close" bash -c "! xdotool search --onlyvisible --name 'pictures\\.xml'"
xdotool windowfocus --sync "$main"
wait_for "the main window to have the focus" focused "$main"
kill -0 "$pid" || fail "closing the contents view ended the program"

xdotool key Escape                     # the dialog's Cancel ends the run
wait_for "the program to end" bash -c "! kill -0 $pid"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "the program ended with $status"

user=$(cat "$work/prog/settings/user.xml")
for n in 1 2 3 4 5; do
    [[ $user == *"current$n=\"\""* ]] || fail "the user file was not written at exit: $user"
done
# A second run ended with Ctrl+Q writes the user file just the same.
printf '<user><cover/></user>\n' > "$work/prog/settings/user.xml"
start_program
wait_for "the main window" window_named tessera
main=$(window_named tessera | head -n1)
xdotool windowfocus --sync "$main"
wait_for "the main window to have the focus" focused "$main"
xdotool key ctrl+q
wait_for "the program to end after Ctrl+Q" bash -c "! kill -0 $pid"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "the program ended with $status after Ctrl+Q"
[[ $(cat "$work/prog/settings/user.xml") == *'current1=""'* ]] || fail "Ctrl+Q left the user file unwritten"

cmp -s "$work/settings-before.xml" "$work/prog/settings/settings.xml" || fail "the settings file changed"
[[ ! -e "$work/home/.config/tessera" ]] || fail "a per-user copy was made although the program's folder is writable"
echo "1 passed, 0 failed"
