#!/usr/bin/env bash
# Makes the small media the engine tests run on, with the real FFmpeg, heif-enc and exiv2.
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

# A photo as a camera writes it, held sideways: EXIF with capture date, camera, lens,
# exposure, GPS position, a thumbnail and Orientation 6 (shown turned 90 degrees clockwise).
# The same EXIF in a HEIC (heif-enc takes it from the JPEG), a PNG and a WebP.
# camera_upright.png is what a viewer shows for the JPEG.
still 1600x1200 camera.jpg 12 -q:v 2
ff -i camera.jpg -vf transpose=clock camera_upright.png
ff -i camera.jpg -vf scale=160:120 camera-thumb.jpg
camera_exif=(
  -M"set Exif.Image.Make Ascii Fabrikam"
  -M"set Exif.Image.Model Ascii FX-100"
  -M"set Exif.Image.Orientation Short 6"
  -M"set Exif.Image.DateTime Ascii 2021:07:14 10:31:00"
  -M"set Exif.Photo.DateTimeOriginal Ascii 2021:07:14 10:30:00"
  -M"set Exif.Photo.DateTimeDigitized Ascii 2021:07:14 10:30:00"
  -M"set Exif.Photo.LensModel Ascii Fabrikam 35mm F1.8"
  -M"set Exif.Photo.ExposureTime Rational 1/250"
  -M"set Exif.Photo.FNumber Rational 28/10"
  -M"set Exif.Photo.ISOSpeedRatings Short 200"
  -M"set Exif.Photo.FocalLength Rational 35/1"
  -M"set Exif.Photo.PixelXDimension Long 1600"
  -M"set Exif.Photo.PixelYDimension Long 1200"
  -M"set Exif.GPSInfo.GPSVersionID Byte 2 2 0 0"
  -M"set Exif.GPSInfo.GPSLatitudeRef Ascii N"
  -M"set Exif.GPSInfo.GPSLatitude Rational 48/1 51/1 29/1"
  -M"set Exif.GPSInfo.GPSLongitudeRef Ascii E"
  -M"set Exif.GPSInfo.GPSLongitude Rational 2/1 17/1 40/1"
)
ff -i camera.jpg camera.png
ff -i camera.jpg -quality 95 camera.webp
exiv2 -q "${camera_exif[@]}" camera.jpg camera.png camera.webp
exiv2 -q -it camera.jpg
heif-enc -q 90 -o camera.heic camera.jpg >/dev/null
rm camera-thumb.jpg
# A photo whose EXIF block is garbage (no TIFF header): the picture decodes, its EXIF does not.
still 1024x768 broken_exif_source.jpg 12 -q:v 2
{
  head -c 2 broken_exif_source.jpg
  printf '\xff\xe1\x00\x1aExif\x00\x00XX\x00\x2a\x00\x00\x00\x08garbage!!!'
  tail -c +3 broken_exif_source.jpg
} > broken_exif.jpg
rm broken_exif_source.jpg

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
# Filmed at a known time and place: an MP4 as a camera writes it, and a MOV with the
# position as a phone keeps it.
tags=(-metadata creation_time=2019-05-04T12:34:56.000000Z -metadata location=+48.8584+002.2945/)
ff "${av[@]}" -c:v libx264 -crf 30 -c:a aac -shortest "${tags[@]}" clip_tagged.mp4
ff "${av[@]}" -c:v libx264 -crf 30 -c:a aac -shortest "${tags[@]}" -movflags use_metadata_tags \
   -metadata com.apple.quicktime.location.ISO6709=+48.8584+002.2945+035.000/ clip_tagged.mov
# Long enough that its encode is still running when a stop arrives.
ff -f lavfi -i "testsrc2=s=1280x720:r=25:d=20" -f lavfi -i "sine=duration=20" \
   -c:v libx264 -preset ultrafast -crf 30 -c:a aac -shortest long_720p.mp4
# Wide frame to check the reducing filter on video (2560 wide: halved).
ff -f lavfi -i "testsrc2=s=2560x1440:r=25:d=0.2" -c:v libx264 -preset ultrafast -an wide_2560x1440.mp4

echo "$script_sum" > "$stamp"
