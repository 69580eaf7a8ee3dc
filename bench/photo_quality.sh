#!/usr/bin/env bash
# Calibrates libvips JPEG quality against today's FFmpeg photo encodes on real photos.
#
#   bench/photo_quality.sh [PHOTOS=40] [Q...]
#
# PHOTOS: the first PHOTOS photos of 200 KiB or more of the two Debian wallpaper packages, as
# bench/photo_run.sh picks them (installed when missing). Q: the libvips qualities to try, as
# numbers or ranges (70-80, or 30-90/5 with a step); default 30-90/5. For every photo, grade
# (FFmpeg -q:v 4, 7, 10) and size ("original": scale=-1:-1; "reduced": the reducing filter of
# scale_filter.hpp) it encodes with FFmpeg exactly as the app does, and with `vips jpegsave`
# at each Q (optimised Huffman tables, progressive, 4:2:0, stripped); reduced libvips pictures
# are resized with lanczos3 to FFmpeg's exact dimensions. Each output is scored by SSIM-Y
# (FFmpeg's ssim filter, both sides in yuv444p) against the original, or for "reduced" against
# the original scaled to the output's size by a lanczos scaler into a lossless PNG, the same
# reference for both. Alpha is dropped before libvips encodes, as FFmpeg drops it, so both
# encode the same pixels. FFmpeg keeps a JPEG input's chroma layout and writes PNG inputs in
# 4:4:4, so the UV columns (chroma SSIM) show what 4:2:0 costs there.
#
# The table gives per size and grade the smallest Q whose median SSIM-Y over the photos is at
# least FFmpeg's, for all photos and split by JPEG and PNG inputs. Only Qs measured on every
# photo count, and results stay cached in $PHOTO_QUALITY_CACHE (default
# /tmp/parvula-photo-quality): run a coarse grid first, then again with the Qs around the
# answer. JOBS=2 measures two photos at once (default 1); encodes run under nice, one thread.
#
#   bench/photo_quality.sh butteraugli [PHOTOS=40] [Q...]
#
# The same photos scored by butteraugli (3-norm, Debian's libjxl-devtools, installed when
# missing) on a centre crop of at most 1 MP, against the original or the same lanczos
# reference at the reduced size: today's libvips encodes at each grade's quality against the
# photo workers' encoder (mozjpeg, through the cjpeg its build leaves in $PARVULA_BUILD, default
# build/dev, given the options the worker encodes with) at each Q (see photo_butteraugli.sh). The
# table gives per size and grade the Q whose median butteraugli equals libvips's (interpolated
# between the Qs around it), bytes at that Q against libvips's, and the SSIM-Y of both.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = butteraugli ]; then
  shift
  exec bench/photo_butteraugli.sh "$@"
fi
. bench/lib.sh
photos_and_qualities "$@"
export CACHE=${PHOTO_QUALITY_CACHE:-/tmp/parvula-photo-quality}
export VIPS_CONCURRENCY=1
jobs=${JOBS:-1}
install_wallpapers
mkdir -p "$CACHE"
export REDUCE
REDUCE=$(sed -n 's/.*R"f(\(.*\))f";.*/\1/p' src/engine/compression/scale_filter.hpp)
[ -n "$REDUCE" ] || { echo "no reducing filter in scale_filter.hpp" >&2; exit 1; }

# ssim REF OUT: prints "Y U V" of OUT against REF, both as yuv444p.
ssim() {
  local conv='scale=flags=accurate_rnd+full_chroma_int,format=yuv444p'
  nice ffmpeg -hide_banner -nostats -threads 1 -i "$1" -threads 1 -i "$2" -filter_complex_threads 1 \
    -filter_complex "[0:v]$conv[r];[1:v]$conv[o];[o][r]ssim" -f null - 2>&1 |
    sed -n 's/.*SSIM Y:\([0-9.]*\) .*U:\([0-9.]*\) .*V:\([0-9.]*\) .*/\1 \2 \3/p'
}

# record FILE OUT REF: keeps "bytes Y U V" of OUT in FILE.
record() {
  local s; s=$(ssim "$3" "$2")
  [ -n "$s" ] || { echo "no SSIM for $2" >&2; return 1; }
  echo "$(stat -c %s "$2") $s" > "$1.part" && mv "$1.part" "$1"
}

# measure N PATH: every result of one photo, in $CACHE/N; what is already there is kept.
measure() {
  local src=$2 d; d=$(cache_dir "$1" "$src")
  local t; t=$(mktemp -d "$d/tmp.XXXXXX")
  local bands; bands=$(vipsheader -f bands "$src" 2>/dev/null)
  # What libvips encodes: the colour bands only.
  local colour=$src
  if ((bands == 2 || bands == 4)); then
    colour=$d/colour.v
    [ -f "$colour" ] || { vips extract_band "$src" "$t/c.v" 0 --n $((bands - 1)) && mv "$t/c.v" "$colour"; }
  fi
  local q size filter
  for size in original reduced; do
    filter='scale=-1:-1'; [ $size = original ] || filter=$REDUCE
    for q in 4 7 10; do
      [ -f "$d/ffmpeg-$size-$q" ] && continue
      nice ffmpeg -v error -i "$src" -threads 1 -q:v $q -vf "$filter" -y "$t/f.jpg"
      if [ $size = reduced ] && [ ! -f "$d/dims" ]; then
        echo "$(vipsheader -f width "$t/f.jpg") $(vipsheader -f height "$t/f.jpg")" > "$d/dims"
      fi
      local ref=$src; [ $size = original ] || ref=$(reference "$d" "$src" "$t")
      record "$d/ffmpeg-$size-$q" "$t/f.jpg" "$ref"
    done
  done
  local reduced; reduced=$(resized "$d" "$colour" "$t")
  for q in $QS; do
    for size in original reduced; do
      [ -f "$d/vips-$size-$q" ] && continue
      local in=$colour ref=$src
      [ $size = original ] || { in=$reduced; ref=$(reference "$d" "$src" "$t"); }
      nice vips jpegsave "$in" "$t/v.jpg" --Q $q --optimize-coding --interlace --subsample-mode on --strip
      record "$d/vips-$size-$q" "$t/v.jpg" "$ref"
    done
  done
  rm -rf "$t"
}

# reference DIR SRC TMP: the original scaled to the reduced size, made once.
reference() {
  local W H; read -r W H < "$1/dims"
  if [ ! -f "$1/reference.png" ]; then
    nice ffmpeg -v error -threads 1 -i "$2" -filter_threads 1 \
      -vf "scale=$W:$H:flags=lanczos+accurate_rnd+full_chroma_int,format=rgb24" \
      -compression_level 1 -y "$3/r.png" && mv "$3/r.png" "$1/reference.png"
  fi
  echo "$1/reference.png"
}

# resized DIR COLOUR TMP: libvips' picture at FFmpeg's reduced size, made once.
resized() {
  local W H w h; read -r W H < "$1/dims"
  if [ ! -f "$1/reduced.v" ]; then
    w=$(vipsheader -f width "$2"); h=$(vipsheader -f height "$2")
    nice vips resize "$2" "$3/r.v" "$(python3 -c "print(repr($W / $w))")" \
      --vscale "$(python3 -c "print(repr($H / $h))")" --kernel lanczos3
    if [ "$(vipsheader -f width "$3/r.v") $(vipsheader -f height "$3/r.v")" != "$W $H" ]; then
      echo "vips resize missed ${W}x$H for $2" >&2; return 1
    fi
    mv "$3/r.v" "$1/reduced.v"
  fi
  echo "$1/reduced.v"
}
export -f cache_dir ssim record measure reference resized

measure_photos "$photos_wanted" "$jobs"

PHOTOS="$photos_wanted" python3 - <<'EOF'
import os, statistics
cache = os.environ["CACHE"]
n = int(os.environ["PHOTOS"])
rows = []
for i in range(n):
    d = os.path.join(cache, "%03d" % i)
    src = open(os.path.join(d, "source")).read().strip()
    res = {}
    for name in os.listdir(d):
        parts = name.split("-")
        if len(parts) == 3 and parts[0] in ("ffmpeg", "vips"):
            b, y, u, v = open(os.path.join(d, name)).read().split()
            res[(parts[0], parts[1], int(parts[2]))] = (int(b), float(y), (float(u) + float(v)) / 2)
    rows.append((src, res))
qs = sorted(set.intersection(*[{k[2] for k in r if k[0] == "vips" and k[1] == s}
                               for _, r in rows for s in ("original", "reduced")]))
print("%d photos; libvips Q measured on all: %s" % (n, " ".join(map(str, qs))))
grades = [("best", 4), ("great", 7), ("good", 10)]
groups = [("all", lambda s: True),
          ("JPEG inputs", lambda s: not s.lower().endswith(".png")),
          ("PNG inputs", lambda s: s.lower().endswith(".png"))]
for size in ("original", "reduced"):
    for gname, keep in groups:
        sel = [r for s, r in rows if keep(s)]
        if not sel:
            continue
        print("\n== size %s, %s (%d photos)" % (size, gname, len(sel)))
        print("%-6s %4s %9s %6s %11s | %3s %9s %6s %11s %6s %5s" % (
            "grade", "q:v", "SSIM-Y", "UV", "bytes", "Q", "SSIM-Y", "UV", "bytes", "ratio", "worse"))
        for grade, fq in grades:
            f = [r[("ffmpeg", size, fq)] for r in sel]
            fy = statistics.median(x[1] for x in f)
            fuv = statistics.median(x[2] for x in f)
            fb = sum(x[0] for x in f)
            pick = None
            for q in qs:
                v = [r[("vips", size, q)] for r in sel]
                if statistics.median(x[1] for x in v) >= fy:
                    pick = q
                    break
            left = "%-6s %4d %9.6f %6.4f %11d" % (grade, fq, fy, fuv, fb)
            if pick is None:
                print(left + " | none of the Qs reaches it")
                continue
            v = [r[("vips", size, pick)] for r in sel]
            worse = sum(1 for a, b in zip(v, f) if a[1] < b[1])
            print(left + " | %3d %9.6f %6.4f %11d %6.3f %5d" % (
                pick, statistics.median(x[1] for x in v), statistics.median(x[2] for x in v),
                sum(x[0] for x in v), sum(x[0] for x in v) / fb, worse))
print("\nSSIM-Y and UV (mean of U and V) are medians over the photos; bytes are totals; ratio is"
      " libvips / FFmpeg bytes; worse counts photos whose libvips SSIM-Y is below FFmpeg's.")
EOF
