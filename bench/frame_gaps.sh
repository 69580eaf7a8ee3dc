#!/usr/bin/env bash
# The page's frame gaps during a 40-photo run through the real window, with the tools at nice 10
# and, paired with it, at the window's own priority; and the run times of both.
#   bench/frame_gaps.sh [ROUNDS=2] [PHOTOS=40] [SIZE=3000x2000]   PARVULA_BINARY=... for another build
set -euo pipefail
. "$(dirname "$0")/lib.sh"
in_window bench/frame_gaps.mjs "$@"
