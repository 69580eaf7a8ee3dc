#!/usr/bin/env bash
# Runs the photo benchmark on the real photos of two Debian wallpaper packages, installing
# them first when they are missing.   bench/photo_run.sh [BUILD_DIR=build/engine] [COUNT=60]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/engine}
count=${2:-60}
pkgs=(mate-backgrounds plasma-workspace-wallpapers)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# One folder of links to every photo of 200 KiB or more that the packages hold.
photos=$(mktemp -d /tmp/parvula-photos-XXXXXX)
trap 'rm -rf "$photos"' EXIT
i=0
while IFS= read -r f; do
  ln -s "$f" "$photos/$(printf %03d $i)_$(basename "$f")"
  i=$((i + 1))
done < <(find /usr/share/backgrounds/mate /usr/share/wallpapers -type f \
           \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' \) -size +200k | sort)
echo "== on every core this process may use"
"$build/bench/photo_run" "$photos" "$count"
echo "== pinned to one core (taskset -c 0): side by side must cost nothing there"
taskset -c 0 "$build/bench/photo_run" "$photos" "$count"
