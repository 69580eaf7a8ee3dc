#!/usr/bin/env bash
# HEIC photos, the old way (libheif to a lossless picture, then FFmpeg's JPEG encoder) against
# a photo worker, at each grade and the default size: bytes and median SSIM-Y against the
# decoded picture (scaled with lanczos to the result's size). The HEICs are made with heif-enc
# from the first COUNT wallpapers.   bench/heic_quality.sh [BUILD_DIR=build/dev] [COUNT=10]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/dev}")
count=${2:-10}
. bench/lib.sh
install_wallpapers
work=$(mktemp -d /tmp/parvula-heic-XXXXXX)
trap 'rm -rf "$work"' EXIT
filter=$(sed -n 's/.*R"f(\(.*\))f";.*/\1/p' src/engine/compression/scale_filter.hpp)
[ -n "$filter" ] || { echo "no reducing filter in scale_filter.hpp" >&2; exit 1; }
i=0
while IFS= read -r f && [ "$i" -lt "$count" ]; do
  heif-enc -q 80 -o "$work/$i.heic" "$f" >/dev/null 2>&1 && heif-convert "$work/$i.heic" "$work/$i.png" >/dev/null && i=$((i + 1))
done < <(find "${WALLPAPER_DIRS[@]}" -type f -iname '*.jpg' -size +200k | sort)
ssim_y() {  # picture reference -> SSIM-Y
  ffmpeg -hide_banner -nostdin -i "$1" -i "$2" -lavfi "[0:v]format=yuv444p[a];[1:v]format=yuv444p[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n 's/.* Y:\([0-9.]*\).*/\1/p'
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
echo "HEIC photos: $i (load: $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-6s %12s %10s %12s %10s %7s\n' grade "old bytes" "old SSIM" "worker bytes" "SSIM" ratio
for grade in best:4 great:7 good:10; do
  name=${grade%%:*} q=${grade##*:}
  old=0 new=0; : > "$work/old.ssim"; : > "$work/new.ssim"
  for n in $(seq 0 $((i - 1))); do
    ffmpeg -hide_banner -loglevel error -nostdin -y -i "$work/$n.png" -q:v "$q" -vf "$filter" "$work/old.jpg"
    "$build/bench/photo_encode" "$work/$n.heic" "$work/new.jpg" "$name" reduced
    size=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$work/new.jpg")
    ffmpeg -hide_banner -loglevel error -nostdin -y -i "$work/$n.png" \
      -vf "scale=${size%x*}:${size#*x}:flags=lanczos+accurate_rnd+full_chroma_int" "$work/ref.png"
    old=$((old + $(stat -c %s "$work/old.jpg"))) new=$((new + $(stat -c %s "$work/new.jpg")))
    ssim_y "$work/old.jpg" "$work/ref.png" >> "$work/old.ssim"
    ssim_y "$work/new.jpg" "$work/ref.png" >> "$work/new.ssim"
  done
  printf '%-6s %12d %10s %12d %10s %7.3f\n' "$name" "$old" "$(median < "$work/old.ssim")" "$new" \
    "$(median < "$work/new.ssim")" "$(echo "$new / $old" | bc -l)"
done
