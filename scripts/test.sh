#!/usr/bin/env bash
# Installs what is missing, builds everything (application, page, tests) and runs every test:
# engine and shell tests, page component tests, and the window tests under Xvfb; then the
# engine and shell unit tests again under AddressSanitizer and UBSan, with a short fuzz run of
# the page's messages. Arguments go to the first ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev "$@"
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize
