#!/usr/bin/env bash
# 24 camera-size JPEGs (6000 x 4000, made once into the build folder's cache) to JPEG quality 80, long
# edge 1920, sRGB, no metadata, 8 at a time: Tamble's image pipeline against vipsthumbnail and
# ImageMagick's convert doing the same work, in the same run. Reports wall time (hyperfine) and peak
# memory per job (/usr/bin/time -v).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
driver="$build/bench/bench_images"
jobs=8
count=24
cache="$build/bench-cache/images"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/lib/camera_photos.sh
make_camera_photos "$cache" $count
echo "Sources: $(find "$cache" -name 'photo-*.jpg' | wc -l) files, $(du -sh "$cache" | cut -f1)"

convert_bin=/usr/bin/convert
[ -x "$convert_bin" ] || convert_bin=convert
mkdir -p "$work/tamble" "$work/vips" "$work/magick"
find "$cache" -name 'photo-*.jpg' -print0 | sort -z >"$work/list"

tamble_cmd="$driver $cache $work/tamble $jobs"
vips_cmd="xargs -0 -P $jobs -n 1 vipsthumbnail -s '1920x1920>' --export-profile srgb -o '$work/vips/%s.jpg[Q=80,strip]' <$work/list"
magick_cmd="xargs -0 -P $jobs -I{} sh -c '$convert_bin \"\$1\" -auto-orient -resize 1920x1920\\> -colorspace sRGB -strip -quality 80 \"$work/magick/\$(basename \"\$1\")\"' _ {} <$work/list"

hyperfine --style basic --warmup 1 --runs 3 --export-json "$work/times.json" \
  -n "tamble ($jobs at a time)" "$tamble_cmd" \
  -n "vipsthumbnail ($jobs at a time)" "$vips_cmd" \
  -n "ImageMagick convert ($jobs at a time)" "$magick_cmd"

echo
echo "Peak memory (maximum resident set size, /usr/bin/time -v):"
peak() { grep 'Maximum resident set size' "$1" | awk '{ print $NF }' | sort -n | tail -1; }
one="$work/one"
mkdir -p "$one"
ln "$(head -z -n 1 "$work/list" | tr -d '\0')" "$one/photo.jpg"
/usr/bin/time -v "$driver" "$one" "$work/tamble-one" 1 >/dev/null 2>"$work/tamble-one.time"
/usr/bin/time -v "$driver" "$cache" "$work/tamble-all" $jobs >/dev/null 2>"$work/tamble-all.time"
xargs -0 -P $jobs -n 1 /usr/bin/time -v -a -o "$work/vips.time" vipsthumbnail -s '1920x1920>' \
  --export-profile srgb -o "$work/vips/%s.jpg[Q=80,strip]" <"$work/list"
xargs -0 -P $jobs -I{} /usr/bin/time -v -a -o "$work/magick.time" sh -c \
  "$convert_bin \"\$1\" -auto-orient -resize 1920x1920\\> -colorspace sRGB -strip -quality 80 \"$work/magick/\$(basename \"\$1\")\"" _ {} <"$work/list"
tamble_one=$(peak "$work/tamble-one.time")
tamble_all=$(peak "$work/tamble-all.time")
vips_job=$(peak "$work/vips.time")
magick_job=$(peak "$work/magick.time")
printf '  %-44s %8d MB\n' "tamble, one job alone" $((tamble_one / 1024))
printf '  %-44s %8d MB (%d MB a job)\n' "tamble, $jobs jobs in one process" $((tamble_all / 1024)) $((tamble_all / 1024 / jobs))
printf '  %-44s %8d MB\n' "vipsthumbnail, largest process (one job)" $((vips_job / 1024))
printf '  %-44s %8d MB\n' "ImageMagick convert, largest process (one job)" $((magick_job / 1024))

echo
python3 - "$work/times.json" "$tamble_one" "$tamble_all" "$jobs" "$vips_job" "$magick_job" <<'PY'
import json, sys
results = {r["command"].split(" (")[0]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
tamble_one, tamble_all, jobs, vips_job, magick_job = (int(v) for v in sys.argv[2:])
t, v, m = results["tamble"], results["vipsthumbnail"], results["ImageMagick convert"]
print("Goals:")
print("  time against vipsthumbnail: %.2fx (goal at most 1.10x)" % (t / v))
print("  ImageMagick against tamble:  %.2fx (goal at least 2x)" % (m / t))
print("  memory per job against vipsthumbnail: %.2fx alone, %.2fx in the %d-job process (goal at most 1.5x)"
      % (tamble_one / vips_job, tamble_all / jobs / vips_job, jobs))
PY
