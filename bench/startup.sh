#!/usr/bin/env bash
# Start-up time (exec to page loaded) and memory (PSS of the application and its WebKit
# processes) of build/dev/parvula, under a private X server unless DISPLAY is set.
#   bench/startup.sh [RUNS=5]        PARVULA_BINARY=... to measure another build
set -euo pipefail
. "$(dirname "$0")/lib.sh"
in_window bench/startup.mjs "$@"
