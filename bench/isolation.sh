#!/usr/bin/env bash
# What the render helper costs: the thumbnails of a batch of ordinary PDFs and videos, and every page
# of the PDFs as a "pages as images" job draws them, made in the program's own process and in the
# helper (a process per thumbnail, one per document's pages), which the program uses so that a
# hostile file can be ended. Goal: the helper adds no more than a few tens of milliseconds a file.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
rounds=${ROUNDS:-3}
fixtures="$root/tests/fixtures"
files=("$fixtures"/pdf/plain.pdf "$fixtures"/pdf/twelve-pages.pdf "$fixtures"/pdf/a4-pages.pdf "$fixtures"/pdf/structure.pdf
       "$fixtures"/media/h264_aac.mp4 "$fixtures"/media/hevc.mp4 "$fixtures"/media/clip.mov
       "$fixtures"/media/phone_portrait.mov)
photos="$build/bench-cache/memory/photos.pdf"
[ -f "$photos" ] && files+=("$photos")
clip="$build/bench-cache/video/clip-1080p30.mp4"
[ -f "$clip" ] && files+=("$clip")
echo "Batch: ${#files[@]} files, $rounds rounds"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/bench_isolation" "$rounds" "${files[@]}" >"$out"
python3 - "$out" <<'PY'
import sys
f = dict(line.split() for line in open(sys.argv[1]))
n, p = int(f["thumbnails"]), int(f["pages"])
ti, th, pi, ph = (int(f[k]) for k in ("thumbs_in_process_ms", "thumbs_helper_ms", "pages_in_process_ms", "pages_helper_ms"))
print("  status %s" % f["status"])
print("  %d thumbnails: in the process %d ms (%.1f ms each), in the helper %d ms (%.1f ms each), %.2f x"
      % (n, ti, ti / n, th, th / n, th / max(ti, 1)))
print("  %d pages at 1600 px: in the process %d ms (%.1f ms each), in the helper %d ms (%.1f ms each), %.2f x"
      % (p, pi, pi / max(p, 1), ph, ph / max(p, 1), ph / max(pi, 1)))
PY
