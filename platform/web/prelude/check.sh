#!/bin/sh
# Checks the prelude's syntax with node (no packages):
#   check.sh JOINED FILE...
# Each FILE as the engine reads it, in the body of the strict-mode function the build wraps the
# files in (so what strict mode forbids fails here too), then JOINED, the script the build made
# of them (a name declared twice with let or const across files fails only there). Exits 77,
# which ctest counts as skipped, where node is not on PATH.
set -u
if ! command -v node >/dev/null 2>&1; then
    echo "skipped: node is not on PATH, so the prelude's files are not checked"
    exit 77
fi
joined=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for file in "$@"; do
    copy="$work/$(basename "$file")"
    # The wrapper's opening shares the file's first line: node's line numbers are the file's.
    { printf "(function (global) { 'use strict'; "; cat "$file"; printf '\n})(this);\n'; } >"$copy"
    if ! node --check "$copy"; then
        echo "$file: does not parse (node's message above, with the file's line number)"
        status=1
    fi
done
if [ ! -f "$joined" ]; then
    echo "$joined: missing; build platform_web first"
    status=1
elif ! node --check "$joined"; then
    echo "$joined: the joined script does not parse"
    status=1
fi
[ "$status" = 0 ] && echo "node $(node --version) parsed $# files and the joined script"
exit "$status"
