#!/usr/bin/env bash
# Start-up time (exec to page loaded) and memory (PSS of the application and its WebKit
# processes) of build/dev/parvula, under a private X server unless DISPLAY is set.
#   bench/startup.sh [RUNS=5]        PARVULA_BINARY=... to measure another build
set -euo pipefail
cd "$(dirname "$0")/.."
export NO_AT_BRIDGE=1
if [ -n "${DISPLAY:-}" ]; then
  exec node bench/startup.mjs "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" node bench/startup.mjs "$@"
