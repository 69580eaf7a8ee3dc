#!/usr/bin/env bash
# Installs what is missing, builds everything (application, page, tests) and runs every test:
# engine and shell tests, page component tests, and the window tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev "$@"
