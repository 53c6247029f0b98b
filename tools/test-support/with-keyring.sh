#!/bin/sh
# Runs a command in a private D-Bus session with an unlocked gnome-keyring (secrets only), in a private
# home (with-private-home.sh), so tests of the key storage never touch the user's own keyring.
set -eu
# The daemon reads the unlock password on standard input and stays up until the session ends.
exec "$(dirname "$0")/with-private-home.sh" dbus-run-session -- \
    sh -c 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@"
