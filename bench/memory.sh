#!/usr/bin/env bash
# Peak memory of the program's work, in two cases (TAMBLE_BENCH_MEMORY_CASES, default "encodes window"):
#
# encodes: the largest resident set (/usr/bin/time -v) of `tamble convert` against the peer tool
# doing the same work, in alternating turns in the same run (TAMBLE_BENCH_ROUNDS rounds, default 1):
#   - a 2-second UHD clip (made once) to "MP4 (H.264)", against ffmpeg encoding it with libx264 at
#     the bitrate and with the settings Tamble's output has, and against ffmpeg's own defaults;
#   - 24 photos of 12 megapixels (made once) to "AVIF" at full size, against vipsthumbnail writing
#     the same AVIFs in one process.
#   Goal: the UHD encode under 1 GB, the AVIF batch at most 1.5 GB however many processors convert.
#
# window: resident memory of the real window through two large runs, driven as a user drives it:
# the built program in an X session of its own (Xvfb, openbox, the end-to-end harness's buses),
# files pasted with Ctrl+V, Convert pressed, the run waited out, the window left idle
# (bench/memory_window.py).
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

encodes_case() {
  local rounds=${TAMBLE_BENCH_ROUNDS:-1}
  local cache="$build/bench-cache/memory"
  local uhd="$cache/clip-uhd-2s.mp4" photos="$cache/photos-12mp"
  source bench/lib/uhd_clip.sh
  source bench/lib/time_figures.sh
  make_uhd_clip "$uhd"
  if [ "$(find "$photos" -maxdepth 1 -name 'photo-*.jpg' 2>/dev/null | wc -l)" -ne 24 ]; then
    echo "Making 24 photos of 12 megapixels in $photos (once)..."
    rm -rf "$photos"
    mkdir -p "$photos"
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=4000x3000:rate=24" \
      -vf "noise=alls=14:allf=t+u" -frames:v 24 -q:v 2 "$photos/photo-%02d.jpg"
  fi
  (
    source bench/lib/private_home.sh
    use_private_home "$work/home"
    # Onboarding done; the format targets need nothing saved.
    "$build/bench/bench_cli_presets"
    mkdir -p "$work/uhd" "$work/photos" "$work/peer"
    ln "$uhd" "$work/uhd/clip.mp4" 2>/dev/null || cp "$uhd" "$work/uhd/clip.mp4"
    for f in "$photos"/photo-*.jpg; do ln "$f" "$work/photos/" 2>/dev/null || cp "$f" "$work/photos/"; done
    local tamble="$build/src/app/tamble" out="$work/uhd/Tamble/clip.mp4"
    measured() { # LABEL FILE: one line of figures
      printf '    %-34s %6s MB  %7s s  (load average %s)\n' "$1" "$(peak_mb "$2")" "$(wall_s "$2")" "$3"
    }
    load() { cut -d' ' -f1 /proc/loadavg; }
    echo "Cores: $(nproc); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
    for round in $(seq 1 "$rounds"); do
      echo "  round $round: a 2-second UHD clip to H.264"
      # The program's outputs land beside the sources ("Tamble/" for the format targets' own folder).
      rm -rf "$work/uhd/Tamble" "$work/uhd/clip "*.mp4
      local l; l=$(load)
      /usr/bin/time -v -o "$work/tamble-uhd.time" "$tamble" convert --preset "MP4 (H.264)" "$work/uhd/clip.mp4" \
        >"$work/uhd.out" 2>"$work/tamble.err"
      out=$(head -n 1 "$work/uhd.out")
      [ -f "$out" ] || { cat "$work/tamble.err" >&2; echo "tamble made no H.264 output" >&2; exit 1; }
      measured "tamble convert \"MP4 (H.264)\"" "$work/tamble-uhd.time" "$l"
      local rate; rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 "$out")
      l=$(load)
      /usr/bin/time -v -o "$work/ffmpeg-same.time" ffmpeg -nostdin -loglevel error -y -i "$work/uhd/clip.mp4" -map 0:v:0 \
        -map 0:a:0 -c:v libx264 -b:v "$rate" -maxrate "$rate" -bufsize "$rate" -x264-params sliced-threads=1:rc-lookahead=10 \
        -c:a copy "$work/peer/same.mp4"
      measured "ffmpeg, the same settings" "$work/ffmpeg-same.time" "$l"
      l=$(load)
      /usr/bin/time -v -o "$work/ffmpeg-default.time" ffmpeg -nostdin -loglevel error -y -i "$work/uhd/clip.mp4" -map 0:v:0 \
        -map 0:a:0 -c:v libx264 -b:v "$rate" -maxrate "$rate" -bufsize "$rate" -c:a copy "$work/peer/default.mp4"
      measured "ffmpeg, libx264's own threads" "$work/ffmpeg-default.time" "$l"
      echo "    outputs: tamble $(du -k "$out" | cut -f1) kB, ffmpeg $(du -k "$work/peer/same.mp4" | cut -f1) kB and" \
        "$(du -k "$work/peer/default.mp4" | cut -f1) kB, video $((rate / 1000)) kbit/s"

      echo "  round $round: 24 photos of 12 megapixels to AVIF"
      rm -rf "$work/photos/Tamble" "$work/peer/avif" "$work/photos/"*.avif
      mkdir -p "$work/peer/avif"
      l=$(load)
      /usr/bin/time -v -o "$work/tamble-avif.time" "$tamble" convert --preset AVIF "$work/photos" >"$work/avif.out" 2>"$work/tamble.err"
      [ "$(wc -l <"$work/avif.out")" -eq 24 ] || { cat "$work/tamble.err" >&2; echo "tamble made $(wc -l <"$work/avif.out") of 24 AVIFs" >&2; exit 1; }
      measured "tamble convert \"AVIF\"" "$work/tamble-avif.time" "$l"
      # The format target's quality (90), full size, no metadata beyond what both write.
      l=$(load)
      /usr/bin/time -v -o "$work/vips-avif.time" vipsthumbnail "$work/photos"/photo-*.jpg -s 4000x4000 \
        -o "$work/peer/avif/%s.avif[Q=90,compression=av1]"
      measured "vipsthumbnail, one process" "$work/vips-avif.time" "$l"
    done
  )
}

window_case() {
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
}

for name in ${TAMBLE_BENCH_MEMORY_CASES:-encodes window}; do
  case $name in
  encodes) echo "== encodes: peak memory against ffmpeg and vips"; encodes_case ;;
  window) echo "== window: resident memory through two large runs"; window_case ;;
  *) echo "No case named $name (encodes, window)" >&2; exit 2 ;;
  esac
done
