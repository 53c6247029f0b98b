#!/usr/bin/env bash
# Builds the front end and the native program, then starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
npm run build
cmake --preset default >/dev/null
cmake --build build --target paldrix

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Paldrix is built (build/paldrix), but this machine has no display to show its window:" >&2
  echo "neither DISPLAY nor WAYLAND_DISPLAY is set. Start it on a virtual display with" >&2
  echo "    xvfb-run -a -s '-screen 0 1280x1024x24' build/paldrix" >&2
  exit 1
fi
exec build/paldrix
