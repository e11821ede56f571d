#!/bin/sh
# `quorvel --help`, `-h` and `--version` with no display at all: answered
# before the toolkit starts, status 0. The usage names every option that the
# man page's OPTIONS section names.
# Arguments: the program, the project's version, desktop/quorvel.1.in.
set -u
bin=$1
version=$2
man=$3
fail() {
    echo "FAIL: $*"
    exit 1
}
options=$(sed -n '/^\.SH OPTIONS/,/^\.SH "EXIT/p' "$man" | grep -E '^\.B' | sed 's/\\//g' |
    grep -oE -- '--?[a-z]+')
[ -n "$options" ] || fail "no options found in $man"
for switch in --help -h; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" "$switch" 2>&1)
    rc=$?
    [ "$rc" -eq 0 ] || fail "$switch exits with $rc: $out"
    printf '%s\n' "$out" | grep -q '^Usage: quorvel \[FILE\]$' || fail "$switch: no usage: $out"
    for o in $options; do
        printf '%s\n' "$out" | grep -q -e "$o" || fail "the usage lacks $o"
    done
done
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --version 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "--version exits with $rc: $out"
[ "$out" = "quorvel $version" ] || fail "--version prints: $out"
echo "ok: $(printf '%s' "$options" | tr '\n' ' ')"
