#!/usr/bin/env bash
# Builds everything and runs every test: unit and component tests, then end-to-end tests in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

echo "== Front end: type check and build"
npm run build

echo "== Front end: unit and component tests"
npx vitest run

echo "== Injected page scripts (happy-dom and Chromium)"
npx vitest run --config framework/page-scripts/vitest.config.ts

echo "== Permission data and check (native)"
cmake -S manifest/permissions -B build-perm -G Ninja
cmake --build build-perm
ctest --test-dir build-perm --output-on-failure

echo "== End-to-end tests (Chromium)"
npx vitest run --config vitest.e2e.config.ts

echo "Paldrix: every test passed."
