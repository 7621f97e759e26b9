#!/usr/bin/env bash
# PDF compression at the default compressing profile (144 pixels per inch of where each image is
# drawn, JPEG quality 70, long edge at most 2400): Tamble's rewrite against Ghostscript's pdfwrite
# with the /ebook settings (150 per inch, medium JPEG), which does the same kind of work, on three
# documents made once into the build folder's cache:
#   photos    24 A4 pages, each a 3000 x 2000 photo across the page
#   brochure  the same 24 photos four to a page at different sizes (across the page, two insets, a
#             thumbnail): most of their pixels cannot be seen
#   camera    20 A4 pages, each a 6000 x 4000 camera-size photo across the page
# Tamble runs twice over: its rewrite alone (the benchmark's driver) and the program's own path, `tamble
# convert --preset "Shrink PDF"` (start, planning, the runner), in a home folder of its own. The
# three run in alternating turns (ROUNDS, default 3); reported are the median wall time, the peak
# memory (/usr/bin/time) and the output size of each, and every output is checked: qpdf --check
# passes and pdftoppm draws every page.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
driver="$build/bench/bench_pdf"
program="$build/src/app/tamble"
rounds=${ROUNDS:-3}
cache="$build/bench-cache/pdf"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/lib/camera_photos.sh
mkdir -p "$cache"
if [ ! -f "$cache/photos.pdf" ] || [ ! -f "$cache/brochure.pdf" ]; then
  echo "Making 24 photos of 3000 x 2000 and the documents of them in $cache (once)..."
  rm -rf "$cache/photos"
  mkdir -p "$cache/photos"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=3000x2000:rate=24" \
    -vf "noise=alls=10:allf=t+u" -frames:v 24 -q:v 2 "$cache/photos/photo-%02d.jpg"
  "$driver" make pages "$cache/photos.pdf.part" "$cache"/photos/photo-*.jpg
  "$driver" make brochure "$cache/brochure.pdf.part" "$cache"/photos/photo-*.jpg
  mv "$cache/photos.pdf.part" "$cache/photos.pdf"
  mv "$cache/brochure.pdf.part" "$cache/brochure.pdf"
  rm -rf "$cache/photos"
fi
if [ ! -f "$cache/camera.pdf" ]; then
  make_camera_photos "$cache/camera" 20
  "$driver" make pages "$cache/camera.pdf.part" "$cache"/camera/photo-*.jpg
  mv "$cache/camera.pdf.part" "$cache/camera.pdf"
  rm -rf "$cache/camera"
fi

echo "Cores: $(nproc); load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
for doc in photos brochure camera; do
  source="$cache/$doc.pdf"
  echo
  echo "== $doc: $(qpdf --show-npages "$source") pages, $(stat -c %s "$source") bytes"
  for round in $(seq "$rounds"); do
    /usr/bin/time -f "%e %M" -o "$work/$doc.tamble.$round" "$driver" compress "$source" "$work/$doc.tamble.pdf" >/dev/null
    rm -rf "$work/home" "$work/convert" && mkdir -p "$work/home/config/larkmoor" "$work/convert"
    printf '[General]\ntamble.onboardingCompleted=true\n' >"$work/home/config/larkmoor/tamble.conf"
    ln "$source" "$work/convert/$doc.pdf" 2>/dev/null || cp "$source" "$work/convert/$doc.pdf"
    HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
      XDG_CACHE_HOME="$work/home/cache" QT_QPA_PLATFORM=offscreen \
      /usr/bin/time -f "%e %M" -o "$work/$doc.convert.$round" "$program" convert --preset "Shrink PDF" \
      "$work/convert/$doc.pdf" >"$work/convert.out" 2>/dev/null
    cp "$(head -n 1 "$work/convert.out")" "$work/$doc.convert.pdf"
    /usr/bin/time -f "%e %M" -o "$work/$doc.gs.$round" gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite \
      -dPDFSETTINGS=/ebook -sOutputFile="$work/$doc.gs.pdf" "$source"
  done
  for tool in tamble convert gs; do
    out="$work/$doc.$tool.pdf"
    pages=$(qpdf --show-npages "$out")
    qpdf --check "$out" >/dev/null
    rm -rf "$work/render" && mkdir "$work/render"
    pdftoppm -r 20 -png "$out" "$work/render/page"
    drawn=$(find "$work/render" -name '*.png' -size +0 | wc -l)
    [ "$drawn" -eq "$pages" ] || { echo "$tool: only $drawn of $pages pages draw" >&2; exit 1; }
    echo "  $tool: $pages pages, every page draws, qpdf --check passes"
  done
  python3 - "$doc" "$work" "$rounds" "$(stat -c %s "$source")" <<'PY'
import statistics, sys, os
doc, work, rounds, source = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
figures = {}
names = {"tamble": "tamble rewrite", "convert": "tamble convert", "gs": "gs /ebook"}
for tool in ("tamble", "convert", "gs"):
    runs = [open(os.path.join(work, "%s.%s.%d" % (doc, tool, r))).read().split() for r in range(1, rounds + 1)]
    size = os.path.getsize(os.path.join(work, "%s.%s.pdf" % (doc, tool)))
    figures[tool] = (statistics.median(float(r[0]) for r in runs), max(int(r[1]) for r in runs) / 1024, size)
    print("  %-15s %6.2f s  %5.0f MB peak  %10d bytes (%.1f%% of the source)"
          % (names[tool], figures[tool][0], figures[tool][1], size, 100.0 * size / source))
g = figures["gs"]
for tool in ("tamble", "convert"):
    t = figures[tool]
    print("  %s against gs: time %.2fx, memory %.2fx, size %.2fx" % (names[tool], t[0] / g[0], t[1] / g[1], t[2] / g[2]))
PY
done
