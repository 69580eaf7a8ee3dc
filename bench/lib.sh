# What the benchmark scripts share; sourced by bench/startup.sh, bench/big_scan.sh,
# bench/frame_gaps.sh (a display) and bench/photo_run.sh, bench/results_table.sh (real photos).

# in_window SCRIPT [ARGS...]: runs `node SCRIPT ARGS...` from the top of the checkout, under the
# X server in DISPLAY, or under a private one when DISPLAY is not set. Does not return.
in_window() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  export NO_AT_BRIDGE=1
  # The project's own Node when scripts/ensure-node.sh had to fetch one.
  [ ! -x .tools/node/bin/node ] || export PATH="$PWD/.tools/node/bin:$PATH"
  if [ -n "${DISPLAY:-}" ]; then
    exec node "$@"
  fi
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" node "$@"
}

# install_wallpapers: installs the two Debian wallpaper packages whose photos the photo
# benchmarks run on, when they are missing. WALLPAPER_DIRS lists where their photos lie.
WALLPAPER_DIRS=(/usr/share/backgrounds/mate /usr/share/wallpapers)
install_wallpapers() {
  local pkgs=(mate-backgrounds plasma-workspace-wallpapers) missing=() p
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    local sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
