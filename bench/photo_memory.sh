#!/usr/bin/env bash
# Peak memory for one photo of nearly 100 megapixels (9984x9984, noisy, a JPEG as a camera
# writes it; FFmpeg pads a 10000-pixel width past its own 100-megapixel limit): the engine with its photo worker against the FFmpeg command line photos used to take.
#   bench/photo_memory.sh [BUILD_DIR=build/dev] [ROUNDS=3]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
rounds=${2:-3}
dir=$(mktemp -d /tmp/parvula-100mp-XXXXXX)
trap 'rm -rf "$dir"' EXIT
ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "testsrc2=s=9984x9984,noise=alls=12:allf=t" \
  -frames:v 1 -q:v 3 "$dir/big_9984x9984.jpg"
echo "== $(du -h "$dir/big_9984x9984.jpg" | cut -f1) photo of 99.7 megapixels (load: $(cut -d' ' -f1-3 /proc/loadavg))"
for i in $(seq "$rounds"); do
  for who in engine loop; do "$build/bench/photo_run" "$dir" 1 "$who" | grep peak; done
done
