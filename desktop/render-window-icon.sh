#!/usr/bin/env bash
# Renders the window's icon, app/sample.xpm, from the desktop icon
# desktop/quorvel.svg, so the window and the desktop show one drawing.
# Run it after changing the SVG and commit both. Needs rsvg-convert
# (librsvg2-bin) and ImageMagick's convert.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rsvg-convert -w 32 -h 32 "$ROOT/desktop/quorvel.svg" -o "$tmp/icon.png"
# XPM knows only opaque and transparent pixels: the rounded corners' partly
# covered pixels become one or the other at half coverage.
/usr/bin/convert "$tmp/icon.png" -channel A -threshold 50% +channel "$tmp/sample.xpm"
sed -E 's/^static (const )?char \*sample\[\]/static const char *sample_xpm[]/' \
    "$tmp/sample.xpm" >"$ROOT/app/sample.xpm"
grep -q 'static const char \*sample_xpm\[\]' "$ROOT/app/sample.xpm"
