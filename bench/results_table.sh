#!/usr/bin/env bash
# Builds a corpus of real photos (the wallpapers of two Debian packages, installed when
# missing), screenshots, WebP, HEIC (one in Display P3), an Adobe RGB JPEG and three videos
# (one 10-bit HLG HEVC, as phones record), then runs bench/results_table on it at every grade
# and size.   bench/results_table.sh [BUILD_DIR=build/dev] [PHOTOS=40]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
count=${2:-40}
. bench/lib.sh
install_wallpapers
work=$(mktemp -d /tmp/parvula-results-XXXXXX)
trap 'rm -rf "$work"' EXIT
corpus=$work/corpus refs=$work/refs
mkdir -p "$corpus" "$refs"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

mapfile -t photos < <(wallpaper_photos "$count")
i=0
for f in "${photos[@]}"; do
  ext=${f##*.}
  cp "$f" "$corpus/$(printf %02d $i).${ext,,}"
  i=$((i + 1))
done
# Screenshots: a desktop with text, flat colours and a photo on it.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
for n in 1 2 3; do
  photo=$(ls "$corpus" | grep -E '^[0-9]+\.(jpg|jpeg|png)$' | sed -n "$((n + 10))p")
  ff -f lavfi -i "color=c=#f4f4f6:s=2560x1440" -i "$corpus/$photo" -frames:v 1 -filter_complex \
"[1:v]scale=1400:-2[p];[0:v][p]overlay=x=1000:y=200,\
drawbox=x=0:y=0:w=2560:h=56:color=#2f6fdb:t=fill,drawbox=x=60:y=120:w=820:h=1200:color=white:t=fill,\
drawtext=fontfile=$font:text='Screenshot $n - Photos':x=80:y=14:fontsize=28:fontcolor=white,\
drawtext=fontfile=$font:text='Quality  Size  Speed  Output folder':x=80:y=160:fontsize=26:fontcolor=#333333,\
drawtext=fontfile=$font:text='The quick brown fox jumps over the lazy dog':x=80:y=240:fontsize=26:fontcolor=#c0392b,\
drawtext=fontfile=$font:text='Red text, green text, blue text':x=80:y=320:fontsize=26:fontcolor=#27ae60" \
    "$corpus/screenshot_$n.png"
done
# WebP and HEIC made from some of the wallpapers.
for n in 0 1 2 3 4; do
  src=$(ls "$corpus" | grep -E '^[0-9]+\.(jpg|jpeg)$' | sed -n "$((n + 1))p")
  [ -n "$src" ] || continue
  ff -i "$corpus/$src" -quality 85 "$corpus/webp_$n.webp"
  ff -i "$corpus/$src" "$work/heic_src.png"
  heif-enc -q 60 -o "$corpus/heic_$n.heic" "$work/heic_src.png" >/dev/null
done
# Wide gamut: a wallpaper's pixels declared Display P3 (a HEIC) and Adobe RGB (a JPEG).
"$build/tests/engine/make_colour_media" "$work/p3.icc" "$work/adobe.icc" "$work/nclx.heic"
src=$(ls "$corpus" | grep -E '^[0-9]+\.png$' | head -1)
ff -i "$corpus/$src" -pix_fmt rgb24 "$work/p3.png"
python3 tests/media/tag_icc.py "$work/p3.png" "$work/p3.icc"
heif-enc -q 95 -o "$corpus/p3.heic" "$work/p3.png" >/dev/null
heif-convert -q 100 "$corpus/p3.heic" "$refs/p3.heic.png" >/dev/null
cp "$work/p3.icc" "$refs/p3.heic.icc"
cp "$work/nclx.heic" "$corpus/p3_nclx.heic"
heif-convert -q 100 "$corpus/p3_nclx.heic" "$refs/p3_nclx.heic.png" >/dev/null
cp "$work/p3.icc" "$refs/p3_nclx.heic.icc"
src=$(ls "$corpus" | grep -E '^[0-9]+\.jpg$' | sed -n 6p)
cp "$corpus/$src" "$corpus/adobe.jpg"
cp "$work/adobe.icc" "$corpus/adobe.icc"
exiv2 -q -iC "$corpus/adobe.jpg"
rm "$corpus/adobe.icc"
cp "$work/adobe.icc" "$refs/adobe.jpg.icc"
# Videos: 1080p H.264 from a camera, an efficient 4K-ish HEVC, and a 10-bit HLG HEVC.
ff -f lavfi -i "testsrc2=s=1920x1080:r=30:d=6,noise=alls=6:allf=t" -f lavfi -i "sine=duration=6" \
   -c:v libx264 -preset veryfast -b:v 16M -c:a aac -shortest "$corpus/camera_1080p.mp4"
ff -f lavfi -i "testsrc2=s=2560x1440:r=30:d=4" -c:v libx265 -preset fast -crf 28 -x265-params log-level=0 \
   -tag:v hvc1 "$corpus/efficient_hevc.mp4"
ff -f lavfi -i "smptehdbars=s=1920x1080:r=30:d=4" -vf format=yuv420p10le -c:v libx265 -preset fast \
   -x265-params "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc:log-level=0" -tag:v hvc1 \
   "$corpus/phone_hlg.mp4"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/results_table" "$corpus" "$refs"
