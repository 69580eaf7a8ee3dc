#!/usr/bin/env bash
# A 100,000-file scan through the real window with a listener in the page, against the scan
# alone, and the page's worst answer time and the web process's memory meanwhile.
#   bench/big_scan.sh [ROUNDS=3] [FOLDERS=2000] [FILES_PER_FOLDER=50]   PARVULA_BINARY=... for another build
set -euo pipefail
. "$(dirname "$0")/lib.sh"
in_window bench/big_scan.mjs "$@"
