#!/bin/sh
# Runs a command with a home, data, configuration, cache and runtime folder of its own, in a temporary
# folder removed afterwards, so that a test never writes into the home of whoever runs it (GTK's recent
# files, toolkit and web-view caches, the program's data folder).
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/paldrix-home.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config/gtk-3.0" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
# Not even the private home gets a recent-files list: a file that a test saves is no recently used file.
printf '[Settings]\ngtk-recent-files-enabled=false\n' > "$scratch/config/gtk-3.0/settings.ini"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
# A session bus that is not there: with none named, GLib would start one of its own, which outlives the
# test. Tests that need a bus start a private one inside.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-session-bus"
"$@"
