#!/usr/bin/env bash
# Resident memory of a fixed mixed batch through the window's run path (the queue the window drives,
# in one process, without its views): the image benchmark's 24 camera photos, a 20-page photo PDF and
# the video benchmark's 1080p clip, dropped together, planned, then converted. Goal: one minute
# after the run, at most 1.3 x the memory before it, when Convert is pressed (the batch taken in and
# planned). The memory at start, before any file, is shown beside it. The peak is set beside the
# peer tools' on the same files, measured by /usr/bin/time -v. A second batch, a thousand small JPEGs
# that all end skipped, then the queue cleared, holds to the same goal.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
settle=${SETTLE_SECONDS:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/lib/camera_photos.sh
photos="$build/bench-cache/images"
make_camera_photos "$photos" 24
pdf="$build/bench-cache/memory/photos.pdf"
if [ ! -f "$pdf" ]; then
  echo "Making a 20-page PDF of photos in $(dirname "$pdf") (once)..."
  mkdir -p "$(dirname "$pdf")/photos"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=3000x2000:rate=20" \
    -vf "noise=alls=10:allf=t+u" -frames:v 20 -q:v 2 "$(dirname "$pdf")/photos/photo-%02d.jpg"
  "$build/bench/bench_pdf" make pages "$pdf.part" "$(dirname "$pdf")"/photos/photo-*.jpg
  mv "$pdf.part" "$pdf"
  rm -rf "$(dirname "$pdf")/photos"
fi
clip="$build/bench-cache/video/clip-1080p30.mp4"
[ -f "$clip" ] || bash bench/video.sh >/dev/null
echo "Batch: 24 photos ($(du -sh "$photos" | cut -f1)), a $(qpdf --show-npages "$pdf")-page PDF ($(du -h "$pdf" | cut -f1)), a 1080p clip ($(du -h "$clip" | cut -f1))"

# The program's settings, presets and history live in the benchmark's folder, in English.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" XDG_RUNTIME_DIR="$work/runtime" LANGUAGE=en LANG=C.UTF-8
mkdir -p -m 700 "$work/runtime"
echo "Tamble: the batch, then ${settle} s idle..."
"$build/bench/bench_memory" "$settle" "$work/tamble" "$photos" "$pdf" "$clip" >"$work/tamble.txt"

skipped_count=${SKIPPED_COUNT:-1000}
echo "Tamble: ${skipped_count} small JPEGs, every one already as small as it gets, then the queue cleared and ${settle} s idle..."
"$build/bench/bench_memory" skipped "$settle" "$work/skipped" "$skipped_count" >"$work/skipped.txt"

peak_of() { # the maximum resident size in kB of a command
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
mkdir -p "$work/peer"
vips_peak=$(peak_of vipsthumbnail "$photos"/photo-*.jpg --size 1920 --export-profile srgb -o "$work/peer/%s.jpg[Q=80,strip]")
gs_peak=$(peak_of gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile="$work/peer/gs.pdf" "$pdf")
ffmpeg_peak=$(peak_of ffmpeg -nostdin -loglevel error -y -i "$clip" -c:v libx264 -preset medium -crf 23 -vf "scale=-2:1080" -c:a aac "$work/peer/clip.mp4")

python3 - "$work/tamble.txt" "$vips_peak" "$gs_peak" "$ffmpeg_peak" "$settle" "$work/skipped.txt" "$skipped_count" <<'PY'
import sys
keys = ("status", "at_start", "seconds", "before", "peak", "ended", "settled", "before_anon", "before_file", "settled_anon",
        "settled_file")
# The convert action also prints its outputs' paths there.
figures = dict(line.split() for line in open(sys.argv[1]) if line.split()[:1] and line.split()[0] in keys)
mb = lambda kb: int(kb) / 1024
before, peak, ended, settled = (mb(figures[k]) for k in ("before", "peak", "ended", "settled"))
vips, gs, ffmpeg = (mb(v) for v in sys.argv[2:5])
print("  tamble: status %s, the batch took %.1f s" % (figures["status"], float(figures["seconds"])))
print("  resident memory at start, before any file: %.0f MB" % mb(figures["at_start"]))
print("  resident memory: before the run (batch taken in and planned) %.0f MB, peak %.0f MB, at its end %.0f MB, %s s later %.0f MB"
      % (before, peak, ended, sys.argv[5], settled))
print("  settled / before: %.2f x (goal at most 1.30 x)" % (settled / before))
print("    private memory (heap and the like): before %.0f MB, settled %.0f MB; mapped library code read: before %.0f MB, settled %.0f MB"
      % tuple(mb(figures[k]) for k in ("before_anon", "settled_anon", "before_file", "settled_file")))
skipped = dict(line.split() for line in open(sys.argv[6]) if line.split()[:1] and line.split()[0] in keys)
s_before, s_peak, s_ended, s_settled = (mb(skipped[k]) for k in ("before", "peak", "ended", "settled"))
print("  all skipped (%s small JPEGs): status %s, the batch took %.1f s" % (sys.argv[7], skipped["status"], float(skipped["seconds"])))
print("    resident memory: at start %.0f MB, before the run %.0f MB, peak %.0f MB, at its end %.0f MB, queue cleared and %s s later %.0f MB"
      % (mb(skipped["at_start"]), s_before, s_peak, s_ended, sys.argv[5], s_settled))
print("    settled / before: %.2f x (goal at most 1.30 x)" % (s_settled / s_before))
print("  peer peaks, one tool per kind: vipsthumbnail %.0f MB, gs pdfwrite %.0f MB, ffmpeg %.0f MB (largest %.0f MB)"
      % (vips, gs, ffmpeg, max(vips, gs, ffmpeg)))
PY
