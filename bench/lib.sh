# What the window benchmarks share; sourced by bench/startup.sh, bench/big_scan.sh and bench/frame_gaps.sh.

# in_window SCRIPT [ARGS...]: runs `node SCRIPT ARGS...` from the top of the checkout, under the
# X server in DISPLAY, or under a private one when DISPLAY is not set. Does not return.
in_window() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  export NO_AT_BRIDGE=1
  if [ -n "${DISPLAY:-}" ]; then
    exec node "$@"
  fi
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" node "$@"
}
