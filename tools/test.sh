#!/usr/bin/env bash
# Builds everything and runs every test: unit and component tests, end-to-end tests in Chromium, then the
# native tests (with sanitizers) and end-to-end tests of the real program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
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

# Each stage's output goes to a file. A passing stage shows only its test runner's totals (the lines that
# match summary_lines: Vitest's and CTest's) and its time; a failing one shows all of its output, and so
# does one that the run is stopped in.
summary_lines='^ *(Test Files|Tests) +[0-9]|tests passed, [0-9]+ tests? failed out of'
stage_output=$(mktemp "${TMPDIR:-/tmp}/paldrix-test-stage.XXXXXX")
trap 'rm -f "$stage_output"' EXIT
trap 'cat "$stage_output"; exit 143' TERM

# stage HEADING COMMAND [ARGUMENTS...]: runs one stage of the run; the command may be a shell function.
stage() {
  local heading=$1 started=$SECONDS status
  shift
  echo "== $heading"
  # The status is read with errexit off, not under `if` or `||`: there the shell would also ignore errors
  # inside a function's body.
  set +e
  (set -e; "$@") >"$stage_output" 2>&1
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    cat "$stage_output"
    echo "== $heading: failed (exit status $status, after $((SECONDS - started)) s)" >&2
    exit "$status"
  fi
  # Runners colour their output when CI is set, even into a file: the summary is matched without colours.
  sed 's/\x1b\[[0-9;]*m//g' "$stage_output" | grep -E "$summary_lines" || true
  echo "   passed in $((SECONDS - started)) s"
}

build_with_sanitizers() {
  cmake --preset sanitize
  cmake --build build-sanitize
}

build_as_shipped() {
  cmake --preset default
  cmake --build build --target paldrix x11_close_window x11_hold_key paldrix_bridge_test_program bare_web_view
}

stage "Front end: type check and build" npm run build
stage "Front end: unit and component tests" npx vitest run
stage "Injected page scripts (happy-dom and Chromium)" npx vitest run --config framework/page-scripts/vitest.config.ts
stage "End-to-end tests (Chromium)" npx vitest run --config vitest.e2e.config.ts
stage "Native: build with sanitizers" build_with_sanitizers
stage "Native: unit and start-up tests (sanitizers, Xvfb)" tools/test-support/with-xvfb.sh ctest --preset sanitize -j "$(nproc)"
stage "Native: fuzz targets replay their corpora (clang, sanitizers)" tools/fuzz.sh 0
stage "Native: build the program as it ships" build_as_shipped
stage "End-to-end tests of the real program (Xvfb, WebKitWebDriver)" npx vitest run --config vitest.native.config.ts

new_in_home=$(comm -13 <(printf '%s\n' "$home_before") <(home_entries | sort))
if [ -n "$new_in_home" ]; then
  echo "The tests left traces in $HOME:" >&2
  printf '%s\n' "$new_in_home" | sed 's/^/  /' >&2
  exit 1
fi

echo "Paldrix: every test passed (in $((SECONDS / 60)) min $((SECONDS % 60)) s)."
