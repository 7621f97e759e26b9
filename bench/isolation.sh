#!/usr/bin/env bash
# What the render helper costs: the thumbnails of a batch of ordinary PDFs and videos, and every page
# of the PDFs as a "pages as images" job draws them, made in the program's own process and in the
# helper, which the program uses so that a hostile file can be ended: warm (one helper, started once
# for the batch and timed apart, serves file after file, as the program uses it) and cold (a helper
# started for every file and document). Goal: the warm helper adds no more than a few milliseconds a
# file to a batch.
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
echo "Batch: ${#files[@]} files, $rounds rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/bench_isolation" "$rounds" "${files[@]}" >"$out"
python3 - "$out" <<'PY'
import sys
f = dict(line.split() for line in open(sys.argv[1]))
n, p = int(f["thumbnails"]), int(f["pages"])
v = {k: int(f[k]) for k in f if k.endswith("_ms")}
print("  status %s; helpers started %s, requests served by a running helper %s"
      % (f["status"], f["helpers_started"], f["helpers_reused"]))
print("  starting the helper, once per batch: %s ms (its first picture less the same picture in the process)"
      % f["helper_start_ms"])
for what, count, key in (("thumbnails", n, "thumbs"), ("pages at 1600 px", p, "pages")):
    here = v[key + "_in_process_ms"]
    print("  %d %s: in the process %d ms (%.1f ms each)" % (count, what, here, here / max(count, 1)))
    for way in ("warm", "cold"):
        ms = v["%s_%s_ms" % (key, way)]
        print("    in the helper, %s: %d ms (%.1f ms each), %.2f x" % (way, ms, ms / max(count, 1), ms / max(here, 1)))
PY
echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
