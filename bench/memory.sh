#!/usr/bin/env bash
# Resident memory of the real window through two large runs, driven as a user drives it: the built
# program in an X session of its own (Xvfb, openbox, the end-to-end harness's buses), files pasted with
# Ctrl+V, Convert pressed, the run waited out, the window left idle (bench/memory_window.py).
#   mixed     the image benchmark's 24 camera photos, a 20-page photo PDF and the video benchmark's
#             1080p clip, dropped together with their kinds' factory presets; the queue stays shown
#   skipped   a thousand small JPEGs that all end skipped ("already as small as it gets"), then the
#             queue cleared with Ctrl+Backspace
# Goal: SETTLE seconds after the run (default 60), the window at most 1.3 x the idle window at start,
# before any file was added, in both cases; its memory with the batch shown and planned is shown too.
# The peak is set beside the peer tools' on the same files, measured by /usr/bin/time -v.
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
if [ ! -f "$clip" ]; then
  # The video benchmark's clip, made as it makes it.
  mkdir -p "$(dirname "$clip")"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" -vf "noise=alls=10:allf=t" \
    -c:v libx264 -preset veryfast -b:v 8M -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -f mp4 "$clip.part"
  mv "$clip.part" "$clip"
fi
echo "Batch: 24 photos ($(du -sh "$photos" | cut -f1)), a $(qpdf --show-npages "$pdf")-page PDF ($(du -h "$pdf" | cut -f1)), a 1080p clip ($(du -h "$clip" | cut -f1))"

echo "Cores: $(nproc); load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
export TAMBLE_EXECUTABLE="$build/src/app/tamble" TAMBLE_E2E_ARTIFACTS="$work/screenshots"
mkdir -p "$work/mixed"
cp "$photos"/photo-*.jpg "$pdf" "$clip" "$work/mixed/"
echo "Tamble's window: the mixed batch, then ${settle} s idle..."
/usr/bin/python3 bench/memory_window.py mixed "$settle" "$work"/mixed/photo-*.jpg "$work/mixed/$(basename "$pdf")" \
  "$work/mixed/$(basename "$clip")" >"$work/tamble.txt"

skipped_count=${SKIPPED_COUNT:-1000}
echo "Tamble's window: ${skipped_count} small JPEGs, every one already as small as it gets, then the queue cleared and ${settle} s idle..."
/usr/bin/python3 bench/memory_window.py skipped "$settle" "$skipped_count" "$work/skipped" >"$work/skipped.txt"

peak_of() { # the maximum resident size in kB of a command
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
mkdir -p "$work/peer"
vips_peak=$(peak_of vipsthumbnail "$photos"/photo-*.jpg --size 1920 --export-profile srgb -o "$work/peer/%s.jpg[Q=80,strip]")
gs_peak=$(peak_of gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile="$work/peer/gs.pdf" "$pdf")
ffmpeg_peak=$(peak_of ffmpeg -nostdin -loglevel error -y -i "$clip" -c:v libx264 -preset medium -crf 23 -vf "scale=-2:1080" -c:a aac "$work/peer/clip.mp4")

python3 - "$work/tamble.txt" "$vips_peak" "$gs_peak" "$ffmpeg_peak" "$settle" "$work/skipped.txt" "$skipped_count" <<'PY'
import sys
def figures(path):
    return dict(line.split() for line in open(path) if len(line.split()) == 2)
mb = lambda kb: int(kb) / 1024
def show(name, f):
    start, before, peak, ended, settled = (mb(f[k]) for k in ("at_start", "before", "peak", "ended", "settled"))
    print("  %s: %s files, the run took %.1f s (load average %s at its end)" % (name, f["files"], float(f["seconds"]), f["load"]))
    print("    resident memory: idle window at start %.0f MB, batch shown and planned %.0f MB, peak %.0f MB, at the run's end %.0f MB, %s s later %.0f MB"
          % (start, before, peak, ended, sys.argv[5], settled))
    print("    settled / idle at start: %.2f x (goal at most 1.30 x); settled / with the batch shown: %.2f x" % (settled / start, settled / before))
    print("    private memory (heap and the like): at start %.0f MB, settled %.0f MB; mapped files (library code read): at start %.0f MB, settled %.0f MB"
          % tuple(mb(f[k]) for k in ("at_start_anon", "settled_anon", "at_start_file", "settled_file")))
show("mixed batch", figures(sys.argv[1]))
show("all skipped, queue cleared", figures(sys.argv[6]))
vips, gs, ffmpeg = (mb(v) for v in sys.argv[2:5])
print("  peer peaks, one tool per kind: vipsthumbnail %.0f MB, gs pdfwrite %.0f MB, ffmpeg %.0f MB (largest %.0f MB)"
      % (vips, gs, ffmpeg, max(vips, gs, ffmpeg)))
PY
