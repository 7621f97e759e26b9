#!/usr/bin/env bash
# Intake as a user sees it: a folder of 5000 camera photos (6000x4000 JPEGs of 5-6 MB with grain all
# over, as a real photo has, so that decoding one costs what a camera photo's does; Exif with the maker's
# note, GPS and a 160 px thumbnail, XMP) pasted into the shown window, from Ctrl+V to "Convert 5000
# Files" enabled on the screen, read from a pixel of the button outside the program, against one such
# photo pasted alike (bench/intake_window.py: the real window under Xvfb and openbox). Then the command
# line over the same folders: `tamble convert` to its first job (bench/first_job.py).
# The goal: 5000 photos on screen within 1 s of one, with under 2 s more processor time spent until
# then; on the command line within 1 s of one.
# Environment: TAMBLE_BENCH_ROUNDS (default 5), TAMBLE_BENCH_DISPLAY (default :69).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
tamble="$build/src/app/tamble"
rounds=${TAMBLE_BENCH_ROUNDS:-5}

# The photos are made once and kept in the build tree, under a name that changes with what makes them.
key=$( (sed -n '/^# The photos are made/,/^# The window/p' bench/intake_window.sh; cat bench/camera_files.py) | sha1sum | cut -c1-12)
kept="$build/bench/intake-window-$key"
if [ ! -f "$kept/made" ]; then
  echo "Making the photos (once, kept in $kept)..."
  rm -rf "$build"/bench/intake-window-*
  mkdir -p "$kept/plain" "$kept/Photos" "$kept/One"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=1 -frames:v 1 -q:v 5 "$kept/plain/thumbnail.jpg"
  # 20 pictures, each of its own hue, encoded side by side.
  seq 1 20 | xargs -P "$(nproc)" -I{} sh -c 'ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=6000x4000:rate=1 \
    -frames:v 1 -vf "hue=h=$(( {} * 17 )),noise=alls=12:allf=u,format=yuvj420p" -q:v 2 "$0/plain/$(printf %02d {}).jpg"' "$kept"
  # As a camera writes them, each under 250 names (IMG_0001.JPG...) in one folder.
  PYTHONPATH=bench python3 - "$kept" <<'PY'
import glob, os, sys
from camera_files import camera_jpeg, camera_note
kept = sys.argv[1]
thumbnail = open(os.path.join(kept, "plain", "thumbnail.jpg"), "rb").read()
pictures = []
for n, plain in enumerate(sorted(glob.glob(os.path.join(kept, "plain", "[0-9]*.jpg")))):
    path = os.path.join(kept, "plain", "camera-%02d.jpg" % n)
    with open(path, "wb") as out:
        out.write(camera_jpeg(open(plain, "rb").read(), thumbnail, "<", "Canon", "Canon EOS 5D Mark IV", 1, True,
                              lambda at: camera_note(at, "<"), profile=False))
    pictures.append(path)
for n in range(5000):
    os.link(pictures[n % len(pictures)], os.path.join(kept, "Photos", "IMG_%04d.JPG" % (n + 1)))
os.link(pictures[0], os.path.join(kept, "One", "IMG_0001.JPG"))
PY
  touch "$kept/made"
fi
echo "Photos: $(ls "$kept/Photos" | wc -l) of $(du -h "$kept/plain/camera-00.jpg" | cut -f1) each"

# The window
echo
echo "Pasted into the shown window, until Convert is enabled on screen (turns alternate):"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/intake_window.py "$tamble" "$rounds" "${TAMBLE_BENCH_DISPLAY:-:69}" \
  "5000 photos=$kept/Photos" "one photo=$kept/One"
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "The command line, from tamble convert to its first job (turns alternate):"
# A private home for the store: onboarding done, the factory presets.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.runtime" LANGUAGE=en LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$home"
mkdir -m 700 "$home/.runtime"
"$build/bench/bench_cli_presets" # onboarding done, the factory presets in the store
python3 bench/first_job.py "$tamble" "Web Image" "$rounds" "5000 photos=$kept/Photos" "one photo=$kept/One"
echo "Load average: $(cut -d' ' -f1-3 /proc/loadavg)"
