#!/usr/bin/env bash
# A 24-page PDF of large photos (3000 x 2000 JPEGs at high quality, made once into the build folder's
# cache) compressed at the default compressing profile (144 pixels per inch of the page, JPEG quality
# 70, long edge at most 2400): Tamble's PDF rewrite against Ghostscript's pdfwrite with the /ebook
# settings (150 per inch, medium JPEG), which does the same kind of work. Reports wall time
# (hyperfine) and the size of both outputs, each checked to open with every page.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
driver="$build/bench/bench_pdf"
pages=24
cache="$build/bench-cache/pdf"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source="$cache/photos.pdf"
if [ ! -f "$source" ]; then
  echo "Making a $pages-page PDF of photos in $cache (once)..."
  rm -rf "$cache"
  mkdir -p "$cache/photos"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=3000x2000:rate=$pages" \
    -vf "noise=alls=10:allf=t+u" -frames:v "$pages" -q:v 2 "$cache/photos/photo-%02d.jpg"
  "$driver" make "$source.part" "$cache"/photos/photo-*.jpg
  mv "$source.part" "$source"
  rm -rf "$cache/photos"
fi
echo "Source: $pages pages, $(stat -c %s "$source") bytes"

tamble_cmd="$driver compress $source $work/tamble.pdf"
gs_cmd="gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile=$work/gs.pdf $source"

hyperfine --style basic --warmup 1 --runs 3 --export-json "$work/times.json" \
  -n "tamble (default profile)" "$tamble_cmd" \
  -n "ghostscript pdfwrite /ebook" "$gs_cmd"

echo
for out in tamble gs; do
  count=$(qpdf --show-npages "$work/$out.pdf")
  qpdf --check "$work/$out.pdf" >/dev/null
  printf '  %-10s %12d bytes, %d pages, qpdf --check passes\n' "$out" "$(stat -c %s "$work/$out.pdf")" "$count"
done
python3 - "$work/times.json" "$(stat -c %s "$source")" "$(stat -c %s "$work/tamble.pdf")" "$(stat -c %s "$work/gs.pdf")" <<'PY'
import json, sys
results = {r["command"].split(" (")[0].split(" pdfwrite")[0]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
source, tamble, gs = (int(v) for v in sys.argv[2:])
print("\n  time: tamble %.2f s, ghostscript %.2f s (%.2fx)" % (results["tamble"], results["ghostscript"], results["tamble"] / results["ghostscript"]))
print("  size: tamble %.1f%% of the source, ghostscript %.1f%%" % (100.0 * tamble / source, 100.0 * gs / source))
PY
