#!/usr/bin/env bash
# Intake over 5000 mixed files (photos up to 24 MP, camera raw, HEIC, GIF, PDFs of up to 200 pages,
# movies with the index at the end, sound, text, damaged files), against `file --mime-type` over
# the same files and `vipsheader` over the images, in the same run. Reports the cost per file.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
driver="$build/bench/bench_intake"
fixtures="$root/tests/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

echo "Making the sources..."
src="$work/src"
mkdir -p "$src"
ff -f lavfi -i testsrc2=size=6000x4000:rate=1 -frames:v 1 -q:v 3 "$src/photo-24mp.jpg"
ff -f lavfi -i testsrc2=size=3000x2000:rate=1 -frames:v 1 "$src/screen-6mp.png"
vips thumbnail "$src/photo-24mp.jpg" "$src/phone.heic[Q=50]" 4000 >/dev/null 2>&1 || true
ff -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440 -t 10 \
   -c:v libx264 -preset ultrafast -c:a aac "$src/movie.mp4" # index at the end, after the media data
ff -f lavfi -i sine=frequency=440 -t 60 -c:a aac -b:a 128k "$src/song.m4a"
ff -f lavfi -i sine=frequency=440 -t 10 -c:a pcm_s16le "$src/tone.wav"
pages=()
for _ in $(seq 200); do pages+=("$fixtures/pdf/plain.pdf"); done
qpdf --empty --pages "${pages[@]}" -- "$src/book-200-pages.pdf"
for f in intake/photo.jpg intake/image.png intake/camera.dng intake/animated-12.gif intake/clip.mp4 \
         intake/sound-only.mp4 intake/truncated.jpg intake/notes.txt pdf/signed.pdf pdf/locked.pdf \
         pdf/embedded-file.pdf pdf/plain.pdf; do
  cp "$fixtures/$f" "$src/"
done

# 5000 files, linked from the sources in a fixed mix, images in their own folder for vipsheader.
echo "Making 5000 files..."
corpus="$work/corpus"
mkdir -p "$corpus/images" "$corpus/rest"
images=(photo-24mp.jpg screen-6mp.png photo.jpg image.png camera.dng animated-12.gif)
[ -f "$src/phone.heic" ] && images+=(phone.heic)
rest=(movie.mp4 clip.mp4 sound-only.mp4 song.m4a tone.wav book-200-pages.pdf plain.pdf signed.pdf
      locked.pdf embedded-file.pdf truncated.jpg notes.txt)
n=0
while [ $n -lt 5000 ]; do
  if [ $((n % 2)) -eq 0 ]; then
    name=${images[$(( (n / 2) % ${#images[@]} ))]}; dir=images
  else
    name=${rest[$(( (n / 2) % ${#rest[@]} ))]}; dir=rest
  fi
  ln "$src/$name" "$corpus/$dir/$n-$name"
  n=$((n + 1))
done
image_count=$(find "$corpus/images" -type f | wc -l)
all_count=$(find "$corpus" -type f | wc -l)

echo
echo "What intake made of them (one pass, warm cache):"
"$driver" "$corpus"
echo

find "$corpus" -type f -print0 >"$work/all.list"
find "$corpus/images" -type f -print0 >"$work/images.list"
hyperfine --style basic --warmup 1 --runs 5 --export-json "$work/all.json" \
  -n "tamble intake ($all_count files)" "$driver $corpus" \
  -n "file --mime-type ($all_count files)" "xargs -0 file --mime-type <$work/all.list >/dev/null"
hyperfine --style basic --warmup 1 --runs 5 --export-json "$work/images.json" \
  -n "tamble intake ($image_count images)" "$driver $corpus/images" \
  -n "vipsheader ($image_count images)" "xargs -0 vipsheader <$work/images.list >/dev/null"

echo
echo "Cost per file (mean of 5 runs, process start included):"
python3 - "$work/all.json" "$all_count" "$work/images.json" "$image_count" <<'PY'
import json, sys
for path, count in ((sys.argv[1], int(sys.argv[2])), (sys.argv[3], int(sys.argv[4]))):
    for result in json.load(open(path))["results"]:
        print("  %-36s %8.1f us per file" % (result["command"], result["mean"] / count * 1e6))
PY
