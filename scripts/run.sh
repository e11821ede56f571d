#!/usr/bin/env bash
# Installs what the build needs, builds the program alone (Release, in
# build-run/) and starts Quorvel in samples/ (so the file dialog opens on the
# sample sounds).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/common.sh"

ensure_packages
build_tree "$ROOT/build-run" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF --target quorvel

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: DISPLAY and WAYLAND_DISPLAY are unset, so the window cannot open."
  echo "Run this from a desktop session, or under a virtual display:"
  echo "  xvfb-run -a -s '-screen 0 1280x1024x24' scripts/run.sh"
  exit 1
fi

cd "$ROOT/samples"
exec "$ROOT/build-run/quorvel" "$@"
