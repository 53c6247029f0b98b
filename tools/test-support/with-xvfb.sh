#!/bin/sh
# Runs a command against a private Xvfb server on a display number that the server picks itself
# (-displayfd), so parallel test runs never collide, inside a private D-Bus session that ends with
# it. GTK is kept off the desktop portal, the accessibility bus and dconf, which this bare session
# does not have.
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/paldrix-xvfb.XXXXXX")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT INT TERM
tries=0
until [ -s "$scratch/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
        echo "with-xvfb: Xvfb did not start" >&2
        cat "$scratch/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$(cat "$scratch/display")"
export DISPLAY GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
unset WAYLAND_DISPLAY
dbus-run-session -- "$@"
