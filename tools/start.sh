#!/usr/bin/env bash
# Builds the front end and serves it on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
npm run build
echo "Paldrix: the page is built into dist/."
exec node tools/serve-dist.mjs
