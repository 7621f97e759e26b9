#!/usr/bin/env bash
# Output size at equal quality: the same photos through `tamble convert --preset NAME` and through
# vipsthumbnail with the same encoder settings ("strip": no metadata, no colour profile), as JPEG,
# WebP and AVIF. Each output's SSIM is read against the same lossless reference (the photo shrunk to
# the recipe's size, never enlarged, and kept as PNG), so a smaller file that lost detail shows as such.
# Two sets: camera-size photos (shrunk to 1920 on the long edge) and small web pictures (kept at
# their own size), where a few kilobytes of colour profile weigh the most.
# Environment: TAMBLE_BENCH_PHOTOS (camera photos, default 8), TAMBLE_BENCH_SMALL (small pictures,
# default 12), TAMBLE_BENCH_TARGETS (default "jpeg webp avif").
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
tamble="$build/src/app/tamble"
seed="$build/bench/bench_cli_presets"
count=${TAMBLE_BENCH_PHOTOS:-8}
small=${TAMBLE_BENCH_SMALL:-12}
targets=${TAMBLE_BENCH_TARGETS:-jpeg webp avif}
cache="$build/bench-cache/camera-$count"
work=$(mktemp -d "$build/bench-sizes.XXXXXX")
trap 'rm -rf "$work"' EXIT

source bench/lib/camera_photos.sh
source bench/lib/private_home.sh
source bench/lib/image_recipes.sh
make_camera_photos "$cache" "$count"
mkdir -p "$work/camera" "$work/small"
for f in "$cache"/photo-*.jpg; do ln "$f" "$work/camera/"; done
# Small web pictures: grainy test frames at 480 x 320, as a camera phone's thumbnail would look.
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=480x320:rate=$small" \
  -vf "noise=alls=10:allf=t+u" -frames:v "$small" -q:v 2 "$work/small/web-%02d.jpg"

use_private_home "$work/home"
"$seed"

# SSIM of a picture against a reference of the same size (decoded to RGB by FFmpeg).
ssim_of() { # PICTURE REFERENCE
  ffmpeg -nostdin -hide_banner -i "$1" -i "$2" -lavfi "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1
}
profile_bytes() { # PICTURE
  vipsheader -f icc-profile-data "$1" 2>/dev/null | wc -c
}

rows="$work/rows.txt"
: >"$rows"
for set in camera small; do
  folder="$work/$set"
  refs="$work/refs-$set"
  mkdir -p "$refs"
  for f in "$folder"/*.jpg; do
    VIPS_CONCURRENCY=1 vipsthumbnail -s "1920x1920>" -o "$refs/%s.png" "$f"
  done
  for format in $targets; do
    rm -rf "$folder/Tamble" "$work/vips"
    mkdir -p "$work/vips"
    "$tamble" convert --preset "$(preset_of "$format")" "$folder" >/dev/null
    for f in "$folder"/*.jpg; do
      VIPS_CONCURRENCY=1 vipsthumbnail -s "1920x1920>" -o "$work/vips/%s.$(vips_saver_of "$format")" "$f"
    done
    for f in "$folder"/*.jpg; do
      name=$(basename "$f" .jpg)
      ours=$(find "$folder/Tamble" -name "$name.*" -type f | head -n 1)
      theirs=$(find "$work/vips" -name "$name.*" -type f | head -n 1)
      if [ -z "$ours" ] || [ -z "$theirs" ]; then
        echo "no output for $name as $format (tamble: '${ours}', vipsthumbnail: '${theirs}')" >&2
        exit 1
      fi
      for tool in tamble vipsthumbnail; do
        [ "$tool" = tamble ] && out=$ours || out=$theirs
        echo "$set $format $tool $(stat -c %s "$out") $(profile_bytes "$out") $(ssim_of "$out" "$refs/$name.png")" >>"$rows"
      done
    done
  done
done

echo "Load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$rows" <<'PY'
import sys
from collections import defaultdict
totals = defaultdict(lambda: [0, 0, 0.0, 0])
for line in open(sys.argv[1]):
    group, fmt, tool, size, profile, ssim = line.split()
    t = totals[(group, fmt, tool)]
    t[0] += int(size); t[1] += int(profile); t[2] += float(ssim); t[3] += 1
print("%-7s %-5s %-14s %10s %10s %8s %11s" % ("set", "format", "tool", "KB", "profile B", "SSIM", "size ratio"))
for (group, fmt, tool), (size, profile, ssim, n) in sorted(totals.items()):
    peer = totals[(group, fmt, "vipsthumbnail")][0]
    print("%-7s %-5s %-14s %10.1f %10d %8.5f %10.3fx" % (group, fmt, tool, size / 1024, profile / n, ssim / n, size / peer))
PY
