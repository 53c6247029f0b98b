#!/bin/sh
# Runs a command in a private D-Bus session with an unlocked gnome-keyring (secrets only), under a
# throw-away HOME, so tests of the key storage never touch the user's own keyring.
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/paldrix-keyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
# The daemon reads the unlock password on standard input and stays up until the session ends.
dbus-run-session -- sh -c 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@"
