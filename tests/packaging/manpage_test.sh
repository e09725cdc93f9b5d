#!/bin/bash
# The manual pages as man shows them: no warning from the formatter, and every option and
# command that tessera-cli's own help lists is described in tessera-cli(1).
#   manpage_test.sh <tessera-cli program> <man folder>
set -euo pipefail
cli=$1 pages=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v man >/dev/null || fail "man is not installed (package man-db)"

for page in "$pages"/tessera-cli.1 "$pages"/tessera.1; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$page: $warnings"
done

# The page's source with roff's escaped hyphens as plain ones.
source=$(sed 's/\\-/-/g' "$pages/tessera-cli.1")
help=$("$cli" --help)
commands=$(sed -n '/^Subcommands:/,/^$/s/^  \([a-z]\+\) .*/\1/p' <<<"$help")
[[ -n $commands ]] || fail "no commands in the help: $help"
for command in "" $commands; do
    # shellcheck disable=SC2086  # no command: the program's own options
    for option in $("$cli" $command --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -qF -- "$option" <<<"$source" || fail "tessera-cli.1 does not describe ${command:+$command }$option"
    done
    [[ -z $command ]] || grep -q "^\.B $command\b\|^\.BR $command\b" <<<"$source" || fail "tessera-cli.1 does not describe $command"
done
echo "manual pages: no warnings; every option and command of tessera-cli described"
