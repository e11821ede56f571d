#!/bin/sh
# Runs a test of the window: with-display.sh COMMAND [ARGS...]
# On the display that DISPLAY names, or, when DISPLAY is unset (a headless
# machine, CI), on a virtual X display of its own that lives as long as the
# command. GDK_BACKEND=x11 lets the tests simulate input; SDL's "disk" audio
# driver writes playback to a file instead of a sound device.
export GDK_BACKEND=x11
export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIODELAY=0
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "with-display.sh: DISPLAY is unset and xvfb-run is missing (Debian package xvfb)" >&2
  exit 1
fi
# xvfb-run -a takes the first free server number from the one given; a
# random start keeps several runs started at once from picking the same one.
exec xvfb-run -a -n "$(( 100 + $(od -An -N2 -tu2 /dev/urandom) % 800 ))" \
  -s "-screen 0 1280x1024x24" "$@"
