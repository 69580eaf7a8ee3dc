#!/usr/bin/env bash
# Start-up (first paint, page ready) and memory (PSS of the application and its WebKit
# processes) of build/dev/parvula, paired against a bare GTK + WebKitGTK window showing one
# static page (bench/bare_view.c, built here), under a private X server unless DISPLAY is set.
#   bench/startup.sh [RUNS=7]        PARVULA_BINARY=... to measure another build
set -euo pipefail
. "$(dirname "$0")/lib.sh"
top="$(cd "$(dirname "$0")/.." && pwd)"
bare="$top/build/bench/bare_view"
if [ ! -x "$bare" ] || [ "$top/bench/bare_view.c" -nt "$bare" ]; then
  mkdir -p "$(dirname "$bare")"
  # shellcheck disable=SC2046 # pkg-config's words are separate arguments
  cc -O2 -Wall -o "$bare" "$top/bench/bare_view.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
fi
in_window bench/startup.mjs "${1:-7}" "$bare"
