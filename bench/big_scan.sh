#!/usr/bin/env bash
# A 100,000-file scan through the real window with a listener in the page, against the scan
# alone, and the page's worst answer time and the web process's memory meanwhile.
#   bench/big_scan.sh [ROUNDS=3] [FOLDERS=2000] [FILES_PER_FOLDER=50]   PARVULA_BINARY=... for another build
set -euo pipefail
cd "$(dirname "$0")/.."
export NO_AT_BRIDGE=1
if [ -n "${DISPLAY:-}" ]; then
  exec node bench/big_scan.mjs "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" node bench/big_scan.mjs "$@"
