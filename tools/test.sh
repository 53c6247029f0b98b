#!/usr/bin/env bash
# Builds everything and runs every test: unit and component tests, end-to-end tests in Chromium, then the
# native tests (with sanitizers) and end-to-end tests of the real program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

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

echo "== Native: build the program as it ships"
cmake --preset default >/dev/null
cmake --build build --target paldrix x11_close_window x11_hold_key paldrix_bridge_test_program

echo "== End-to-end tests of the real program (Xvfb, WebKitWebDriver)"
npx vitest run --config vitest.native.config.ts

echo "Paldrix: every test passed."
