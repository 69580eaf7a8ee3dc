#!/usr/bin/env bash
# Makes the small media the engine tests run on, with the real FFmpeg and heif-enc.
# Usage: generate.sh OUT_DIR   (skips the work when OUT_DIR is already complete)
set -euo pipefail
out=${1:?usage: generate.sh OUT_DIR}
stamp="$out/.complete"
script_sum=$(sha1sum "$0" | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$script_sum" ]; then exit 0; fi
rm -rf "$out"
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
# A still picture of the given size; noise makes it weigh like a photo.
still() { ff -f lavfi -i "testsrc2=s=$1,noise=alls=${3:-12}:allf=t" -frames:v 1 "${@:4}" "$2"; }

still 4000x3000 landscape_4000x3000.jpg 12 -q:v 3
still 1920x1080 fullhd_1920x1080.png 8
still 1080x1920 portrait_1080x1920.jpg 12 -q:v 2
still 1001x801 odd_1001x801.webp 12 -quality 95
still 1500x1500 square_1500x1500.jpg 12 -q:v 2
still 640x480 small_640x480.jpg 0 -q:v 10
still 1280x960 heic_source.png 4
heif-enc -q 90 -o photo.heic heic_source.png >/dev/null
# Two images in one file (as a burst or an edited photo has): the first is the primary.
still 320x240 heic_second.png 4
heif-enc -q 90 -o multi.heic heic_source.png heic_second.png >/dev/null
rm heic_source.png heic_second.png
# 256 megapixels in under 1 MB: more than a photo may have.
ff -f lavfi -i "color=c=red:s=16000x16000" -frames:v 1 huge_16000x16000.png
# Random bytes under a photo's name: FFmpeg cannot decode it.
head -c 300000 /dev/urandom > corrupt.jpg

# Short videos with audio, one per container.
av=(-f lavfi -i "testsrc2=s=320x240:r=25:d=1" -f lavfi -i "sine=frequency=440:duration=1")
ff "${av[@]}" -c:v libx264 -crf 40 -c:a aac -b:a 32k -shortest clip_low.mp4
ff -f lavfi -i "testsrc2=s=640x480:r=25:d=1,noise=alls=40:allf=t" -f lavfi -i "sine=frequency=440:duration=1" \
   -c:v libx264 -b:v 6M -maxrate 6M -bufsize 1M -x264-params nal-hrd=cbr -c:a aac -shortest clip_high.mp4
ff "${av[@]}" -c:v mpeg4 -q:v 3 -c:a mp2 -shortest clip.avi
ff "${av[@]}" -c:v libx264 -crf 30 -c:a aac -shortest clip.mov
ff "${av[@]}" -c:v mpeg2video -q:v 3 -c:a mp2 -shortest clip.mpg
ff "${av[@]}" -c:v libx264 -crf 30 -c:a aac -shortest clip.mkv
ff "${av[@]}" -c:v libvpx -b:v 300k -c:a libopus -shortest clip.webm
# Long enough that its encode is still running when a stop arrives.
ff -f lavfi -i "testsrc2=s=1280x720:r=25:d=20" -f lavfi -i "sine=duration=20" \
   -c:v libx264 -preset ultrafast -crf 30 -c:a aac -shortest long_720p.mp4
# Wide frame to check the reducing filter on video (2560 wide: halved).
ff -f lavfi -i "testsrc2=s=2560x1440:r=25:d=0.2" -c:v libx264 -preset ultrafast -an wide_2560x1440.mp4

echo "$script_sum" > "$stamp"
