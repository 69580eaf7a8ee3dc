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

# wallpaper_photos [N]: the packages' JPEG and PNG photos of 200 KiB or more, one path a line,
# sorted; the first N only when N is given.
wallpaper_photos() {
  find "${WALLPAPER_DIRS[@]}" -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' \) -size +200k |
    sort | head -n "${1:--0}"
}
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

# photos_and_qualities [PHOTOS=40] [Q...]: the arguments of the quality benches. Sets
# photos_wanted, and exports QS, the qualities named as numbers or ranges (70-80, or 30-90/5
# with a step); 30-90/5 when none is named.
photos_and_qualities() {
  photos_wanted=${1:-40}
  shift || true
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

# measure_photos N JOBS: runs `measure INDEX PATH` (a function the script exports) on the first N
# wallpaper photos, JOBS at a time, under nice; a photo that fails is named and passed over.
measure_photos() {
  wallpaper_photos "$1" | awk '{ printf "%d\t%s\n", NR - 1, $0 }' |
    nice xargs -d '\n' -P "$2" -I{} bash -c 'IFS=$'"'\t'"' read -r n p <<< "$1"; measure "$n" "$p" ||
      echo "FAILED: $p" >&2' _ {}
}
