#!/bin/bash
# The bash completion of tessera-cli as bash runs it on <Tab>: the file is sourced, then
# its function is called with the words of a command line, and its answers are checked.
#   completion_test.sh <tessera-cli.bash>
set -euo pipefail
source "$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

[[ $(complete -p tessera-cli) == *"-F _tessera_cli tessera-cli" ]] || fail "not registered: $(complete -p tessera-cli)"

# The completions of the last word, sorted, one a line.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tessera_cli tessera-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}
expect() {
    local want=$1 got
    shift
    got=$(complete_words "$@")
    [[ $got == "$want" ]] || fail "'$*<Tab>' gave [${got//$'\n'/, }], not [${want//$'\n'/, }]"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub 'my pictures' 'my pictures/inner'
touch 'a b.xml' UPPER.XML picture.png page.xhtml

expect extract tessera-cli ex
expect $'embed\nextract\nhelp\nlist' tessera-cli ''
expect $'embed\nextract\nlist' tessera-cli help ''
expect $'--quiet' tessera-cli --qu
expect --dry-run tessera-cli extract --keep-existing --d
expect $'--quiet' tessera-cli list -v --qu
expect --output-dir tessera-cli extract --out
expect --json tessera-cli list --js
# Documents are XML files, found through folders; names with spaces stay whole.
expect $'UPPER.XML\na b.xml\nmy pictures\nsub' tessera-cli embed ''
# Where no XML file fits, a document of any other name does.
expect $'page.xhtml\npicture.png' tessera-cli list p
expect $'a b.xml' tessera-cli extract -o sub a
# Folders after -o and --output-dir, also as --output-dir=, spaces and all.
expect $'my pictures\nsub' tessera-cli extract --output-dir ''
expect $'my pictures' tessera-cli extract -o my
expect $'my pictures/inner' tessera-cli extract -o 'my pictures/'
expect $'my pictures' tessera-cli extract --output-dir = my
expect $'my pictures\nsub' tessera-cli extract --output-dir =
expect --progress tessera-cli embed --pro
expect --output tessera-cli embed --outp
echo "bash completion of tessera-cli: all answers as expected"
