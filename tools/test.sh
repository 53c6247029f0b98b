#!/usr/bin/env bash
# Builds everything and runs every test: unit and component tests, end-to-end tests in Chromium, then the
# native tests (with sanitizers) and end-to-end tests of the real program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
# npm's notice of a newer npm is no test output.
export npm_config_update_notifier=false
tools/install-deps.sh

# The tests leave no trace in the home folder of whoever runs them: a new entry in it or in its data,
# configuration or cache folder, or a changed recent-files list, fails the run. npm's own folder is left
# out: npm keeps its package cache there, and npm and npx write their logs there.
home_entries() {
  for folder in "$HOME" "$HOME/.local" "$HOME/.local/share" "$HOME/.config" "$HOME/.cache"; do
    if [ -d "$folder" ]; then find "$folder" -mindepth 1 -maxdepth 1 ! -path "$HOME/.npm"; fi
  done
  if [ -f "$HOME/.local/share/recently-used.xbel" ]; then sha256sum "$HOME/.local/share/recently-used.xbel"; fi
}
home_before=$(home_entries | sort)

echo "== Front end: type check and build"
npm run build

echo "== Front end: unit and component tests"
npx vitest run

echo "== Injected page scripts (happy-dom and Chromium)"
npx vitest run --config framework/page-scripts/vitest.config.ts

echo "== End-to-end tests (Chromium)"
npx vitest run --config vitest.e2e.config.ts

echo "== Native: build with sanitizers and run the unit and start-up tests"
cmake --preset sanitize >/dev/null
cmake --build build-sanitize
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset sanitize -j "$(nproc)"

echo "== Native: fuzz targets replay their corpora (clang, sanitizers)"
tools/fuzz.sh 0

echo "== Native: build the program as it ships"
cmake --preset default >/dev/null
cmake --build build --target paldrix x11_close_window x11_hold_key paldrix_bridge_test_program bare_web_view

echo "== End-to-end tests of the real program (Xvfb, WebKitWebDriver)"
npx vitest run --config vitest.native.config.ts

new_in_home=$(comm -13 <(printf '%s\n' "$home_before") <(home_entries | sort))
if [ -n "$new_in_home" ]; then
  echo "The tests left traces in $HOME:" >&2
  printf '%s\n' "$new_in_home" | sed 's/^/  /' >&2
  exit 1
fi

echo "Paldrix: every test passed."
