#!/usr/bin/env bash
# Builds the front end and the native program (with the helper that closes its window as a window manager
# does), then starts the program where there is a display to show it on.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
# Only warnings and errors are shown, not Vite's list of files or Ninja's progress.
echo "Building the page (npm run build)"
npm run build --silent -- --logLevel warn
echo "Building the program (build/paldrix)"
cmake --preset default >/dev/null
cmake --build build --target paldrix x11_close_window -- --quiet

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Paldrix is built (build/paldrix), but there is no display to start it on: neither DISPLAY nor"
  echo "WAYLAND_DISPLAY is set. README.md says how to start it on a virtual display."
  exit 0
fi
exec build/paldrix
