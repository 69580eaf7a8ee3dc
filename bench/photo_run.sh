#!/usr/bin/env bash
# Runs the photo benchmark on the real photos of two Debian wallpaper packages, installing
# them first when they are missing.   bench/photo_run.sh [BUILD_DIR=build/engine] [COUNT=60]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/engine}
count=${2:-60}
. bench/lib.sh
install_wallpapers
# One folder of links to every photo of 200 KiB or more that the packages hold.
photos=$(mktemp -d /tmp/parvula-photos-XXXXXX)
trap 'rm -rf "$photos"' EXIT
i=0
while IFS= read -r f; do
  ln -s "$f" "$photos/$(printf %03d $i)_$(basename "$f")"
  i=$((i + 1))
done < <(wallpaper_photos)
echo "== on every core this process may use"
"$build/bench/photo_run" "$photos" "$count"
echo "== pinned to one core (taskset -c 0): side by side must cost nothing there"
taskset -c 0 "$build/bench/photo_run" "$photos" "$count"
