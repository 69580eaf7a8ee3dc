#!/usr/bin/env bash
# H.264 against HEVC as the engine encodes them, on phone-like clips made from real photographs
# (the nature wallpapers of Debian's mate-backgrounds, installed when missing): each photo panned
# across and drifting up and down in a 1080p30 frame, with moving grain, kept as H.264 at
# 17 Mbit/s as a phone would. Every clip goes through both formats at each grade, one right after
# the other (paired), with the engine's own arguments (build/<preset>/bench/video_args); prints
# bytes, CPU seconds and SSIM-Y (against the source scaled to the result's size) per format and
# grade, then HEVC's bytes against H.264's at equal SSIM (H.264's bytes read off its curve
# through the three grades, log-linear, at HEVC's SSIM).
#   bench/video_quality.sh [BUILD_DIR=build/dev] [SECONDS=4] [CLIPS=3]
# SIZE (reduced) and SPEED (fast) choose the run's size and speed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
seconds=${2:-4}
clips=${3:-3}
size=${SIZE:-reduced}
speed=${SPEED:-fast}
. bench/lib.sh
args_of="$build/bench/video_args"
[ -x "$args_of" ] || { echo "build $args_of first (cmake --build --preset dev --target video_args)" >&2; exit 1; }
ffmpeg_bin=$(realpath "$build/resources/ffmpeg" 2>/dev/null || command -v ffmpeg)

photos() { find /usr/share/backgrounds/mate/nature -type f -iname '*.jpg' -size +200k 2>/dev/null | sort; }
[ -n "$(photos)" ] || install_wallpapers
mapfile -t chosen < <(photos | head -n "$clips")
((${#chosen[@]})) || { echo "no photos found" >&2; exit 1; }

work=$(mktemp -d /tmp/parvula-video-quality-XXXXXX)
trap 'rm -rf "$work"' EXIT
ff() { "$ffmpeg_bin" -hide_banner -nostdin -loglevel error -y "$@"; }

# SSIM-Y of RESULT against SOURCE scaled (lanczos) to the result's size.
ssim_y() {
  local wh
  wh=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$1")
  "$ffmpeg_bin" -hide_banner -nostdin -i "$1" -i "$2" \
    -lavfi "[1:v]scale=${wh%x*}:${wh#*x}:flags=lanczos,format=yuv420p[ref];[0:v]format=yuv420p[out];[out][ref]ssim" \
    -f null - 2>&1 | sed -n 's/.*SSIM Y:\([0-9.]*\).*/\1/p' | tail -1
}

printf '%-14s %-5s %-5s %10s %8s %8s\n' clip format grade bytes cpu_s ssim_y
results="$work/results.txt"
: > "$results"
n=0
for photo in "${chosen[@]}"; do
  n=$((n + 1))
  clip="$work/clip$n.mp4"
  ff -loop 1 -framerate 30 -i "$photo" -t "$seconds" \
    -vf "scale=2880:-2,crop=1920:1080:x='(iw-1920)*t/$seconds':y='(ih-1080)*(0.5+0.4*sin(t*1.3))',noise=alls=10:allf=t+u,format=yuv420p" \
    -c:v libx264 -preset fast -b:v 17M -maxrate 20M -bufsize 17M -an "$clip"
  name=$(basename "$photo" .jpg)
  for grade in good great best; do
    for format in h264 hevc; do
      out="$work/$n-$format-$grade.mp4"
      mapfile -t args < <("$args_of" "$format" "$grade" "$size" "$speed" "$clip" "$out")
      cpu=$( { /usr/bin/time -f '%U %S' "$ffmpeg_bin" -nostdin "${args[@]}" -loglevel error 2>&1 >/dev/null; } | tail -1 |
             awk '{ print $1 + $2 }')
      bytes=$(stat -c %s "$out")
      ssim=$(ssim_y "$out" "$clip")
      printf '%-14s %-5s %-5s %10d %8.1f %8.5f\n' "${name:0:14}" "$format" "$grade" "$bytes" "$cpu" "$ssim"
      echo "$n $format $grade $bytes $cpu $ssim" >> "$results"
      rm -f "$out"
    done
  done
done

echo
echo "== per format and grade: bytes and CPU summed over the clips, SSIM-Y their mean (size $size, speed $speed)"
awk '{ k = $2 " " $3; b[k] += $4; c[k] += $5; s[k] += $6; m[k]++ }
     END { for (g = 1; g <= 3; g++) { split("good great best", gs, " ");
             h = "h264 " gs[g]; e = "hevc " gs[g];
             printf "%-5s h264 %10d B %7.1f s %.5f | hevc %10d B %7.1f s %.5f | bytes %.2fx cpu %.2fx ssim %+.5f\n",
               gs[g], b[h], c[h], s[h] / m[h], b[e], c[e], s[e] / m[e], b[e] / b[h], c[e] / c[h], (s[e] - s[h]) / m[h] } }' \
  "$results"

echo
echo "== HEVC bytes / H.264 bytes at HEVC's SSIM-Y (H.264's curve through its three grades, log-linear)"
awk '
  { bytes[$1, $2, $3] = $4; ssim[$1, $2, $3] = $6; clips[$1] = 1 }
  function h264_bytes_at(c, s,   lo, hi, f) {
    # Between the two H.264 grades around s (or the nearest two, extrapolated).
    if (s <= ssim[c, "h264", "great"]) { lo = "good"; hi = "great" } else { lo = "great"; hi = "best" }
    if (ssim[c, "h264", hi] == ssim[c, "h264", lo]) return bytes[c, "h264", hi]
    f = (s - ssim[c, "h264", lo]) / (ssim[c, "h264", hi] - ssim[c, "h264", lo])
    return exp(log(bytes[c, "h264", lo]) + f * (log(bytes[c, "h264", hi]) - log(bytes[c, "h264", lo])))
  }
  END {
    split("good great best", gs, " ")
    for (g = 1; g <= 3; g++) {
      logsum = 0; k = 0; line = ""
      for (c in clips) {
        r = bytes[c, "hevc", gs[g]] / h264_bytes_at(c, ssim[c, "hevc", gs[g]])
        line = line sprintf(" %.3f", r); logsum += log(r); k++
      }
      printf "%-5s per clip:%s  geometric mean %.3f%s\n", gs[g], line, exp(logsum / k),
             gs[g] == "great" ? "  (target at most 0.65)" : ""
    }
  }' "$results"
