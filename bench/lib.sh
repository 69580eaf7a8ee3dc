# What the benchmark scripts share; sourced by bench/startup.sh, bench/big_scan.sh,
# bench/frame_gaps.sh (a display), bench/photo_run.sh, bench/results_table.sh (real photos) and
# bench/photo_quality.sh, bench/photo_butteraugli.sh (real photos, a grid of qualities, a cache).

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

# quality_grid [Q...]: exports QS, the qualities named as numbers or ranges (70-80, or 30-90/5
# with a step); 30-90/5 when none is named.
quality_grid() {
  local qs=() a q
  for a in "${@:-30-90/5}"; do
    if [[ $a =~ ^([0-9]+)-([0-9]+)(/([0-9]+))?$ ]]; then
      for ((q = BASH_REMATCH[1]; q <= BASH_REMATCH[2]; q += ${BASH_REMATCH[4]:-1})); do qs+=("$q"); done
    else
      qs+=("$a")
    fi
  done
  export QS="${qs[*]}"
}

# cache_dir N PATH: prints $CACHE/NNN, the cache folder of the N-th picture, PATH; emptied first
# when it holds another picture's results.
cache_dir() {
  local d; d="$CACHE/$(printf %03d "$1")"
  if [ "$(cat "$d/source" 2>/dev/null)" != "$2" ]; then rm -rf "$d"; fi
  mkdir -p "$d" && echo "$2" > "$d/source" && echo "$d"
}
