#!/usr/bin/env bash
# Intake over 5000 mixed files (photos up to 24 MP as cameras and phones write them: Exif with the
# maker's note, GPS and a thumbnail, XMP; a phone's screenshot; camera raw, HEIC, GIF, PDFs of up
# to 200 pages, movies with the index at the end, sound, text, damaged files) as a dropped folder is walked,
# against `file --mime-type` over the same files and `vipsheader` over the images, in the same run.
# Reports the cost per file. Then 5000 image sources dropped into a queue as the window does, until
# every one is planned (ready to convert), against one image dropped alike: what the user waits
# more for 5000 than for one. The goal: 5000 sources ready in under 1 s on 8 cores. Last, the
# command line as a user runs it: `tamble convert` over the folder of 5000 image sources (JPEG,
# PNG, GIF, HEIC, camera raw) against one phone photo, until its first job starts (bench/first_job.py);
# the goal: 5000 sources start converting within 1 s of one.
# The commands are timed in alternating turns, so a change in the machine's load meets them alike.
# Environment: TAMBLE_BENCH_ROUNDS (default 5).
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

# The sources and the trees of links to them are made once and kept in the build tree, under a
# name that changes with what makes them.
key=$( (sed -n '/^# The sources and the trees/,/^# A private home/p' bench/intake.sh; cat bench/camera_files.py) | sha1sum | cut -c1-12)
kept="$build/bench/intake-files-$key"
src="$kept/src"
corpus="$kept/corpus"
drop="$kept/Drop"
images=(camera-24mp.jpg screenshot.png phone.jpg phone-turned.jpg camera.dng animated.gif)
rest=(movie.mp4 clip.mp4 sound-only.mp4 song.m4a tone.wav book-200-pages.pdf plain.pdf signed.pdf
      locked.pdf embedded-file.pdf truncated.jpg notes.txt)
if [ ! -f "$kept/made" ]; then
  echo "Making the sources (once, kept in $kept)..."
  rm -rf "$build"/bench/intake-files-*
  mkdir -p "$src"
  # Photos as cameras and phones write them: Exif with the maker's note, GPS and a thumbnail, XMP.
  python3 bench/camera_files.py "$src"
  ff -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440 -t 10 \
     -c:v libx264 -preset ultrafast -c:a aac "$src/movie.mp4" # index at the end, after the media data
  ff -f lavfi -i sine=frequency=440 -t 60 -c:a aac -b:a 128k "$src/song.m4a"
  ff -f lavfi -i sine=frequency=440 -t 10 -c:a pcm_s16le "$src/tone.wav"
  pages=()
  for _ in $(seq 200); do pages+=("$fixtures/pdf/plain.pdf"); done
  qpdf --empty --pages "${pages[@]}" -- "$src/book-200-pages.pdf"
  for f in intake/camera.dng intake/clip.mp4 intake/sound-only.mp4 intake/truncated.jpg intake/notes.txt \
           pdf/signed.pdf pdf/locked.pdf pdf/embedded-file.pdf pdf/plain.pdf; do
    cp "$fixtures/$f" "$src/"
  done
  [ -f "$src/phone.heic" ] && images+=(phone.heic)
  # 5000 files, linked from the sources in a fixed mix, images in their own folder for vipsheader;
  # 5000 image sources in 50 folders of one dropped folder; and one photo alone.
  python3 - "$src" "$corpus" "$drop" "$kept/One" "${#images[@]}" "${images[@]}" "${rest[@]}" <<'PY'
import os, sys
src, corpus, drop, one, count = sys.argv[1:6]
images, rest = sys.argv[6:6 + int(count)], sys.argv[6 + int(count):]
for folder in ("images", "rest"):
    os.makedirs(os.path.join(corpus, folder))
for n in range(5000):
    kind, names = ("images", images) if n % 2 == 0 else ("rest", rest)
    name = names[(n // 2) % len(names)]
    os.link(os.path.join(src, name), os.path.join(corpus, kind, "%d-%s" % (n, name)))
for n in range(5000):
    name = images[n % len(images)]
    os.makedirs(os.path.join(drop, str(n // 100)), exist_ok=True)
    os.link(os.path.join(src, name), os.path.join(drop, str(n // 100), "%d-%s" % (n, name)))
os.makedirs(one)
os.link(os.path.join(src, "phone.jpg"), os.path.join(one, "phone.jpg"))
PY
  touch "$kept/made"
fi
image_count=$(find "$corpus/images" -type f | wc -l)
all_count=$(find "$corpus" -type f | wc -l)

# A private home for the queue's store: onboarding done, the factory presets.
home="$work/home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.runtime" LANGUAGE=en LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$home"
mkdir -m 700 "$home/.runtime"
rounds=${TAMBLE_BENCH_ROUNDS:-5}

echo
echo "What intake made of them (warm cache):"
"$driver" "$corpus"
echo "The same, one file after another on one thread:"
"$driver" --one-by-one "$corpus"
echo
echo "Ready to convert:"
"$driver" --ready "$drop"
"$driver" --ready "$kept/One"
echo "The same 5000 dropped one by one (not as a folder), and looked at one after another:"
"$driver" --ready-loose "$drop"
"$driver" --one-by-one "$drop" | head -1
echo

find "$corpus" -type f -print0 >"$work/all.list"
find "$corpus/images" -type f -print0 >"$work/images.list"
hyperfine --style basic --warmup 1 --runs "$rounds" --export-json "$work/all.json" \
  -n "tamble intake ($all_count files)" "$driver $corpus" \
  -n "file --mime-type ($all_count files)" "xargs -0 file --mime-type <$work/all.list >/dev/null"
hyperfine --style basic --warmup 1 --runs "$rounds" --export-json "$work/images.json" \
  -n "tamble intake ($image_count images)" "$driver $corpus/images" \
  -n "vipsheader ($image_count images)" "xargs -0 vipsheader <$work/images.list >/dev/null"

# Ready to convert: each in turn per round, the first round not counted; the time from the drop
# as the driver measures it.
mkdir -p "$work/rounds"
for round in $(seq 0 "$rounds"); do
  setsid -w "$driver" --ready "$drop" >"$work/rounds/many-$round.txt"
  setsid -w "$driver" --ready "$kept/One" >"$work/rounds/one-$round.txt"
done

echo
echo "Cost per file (mean of $rounds runs, process start included):"
python3 - "$work/all.json" "$all_count" "$work/images.json" "$image_count" "$work/rounds" <<'PY'
import glob, json, os, re, statistics, sys
for path, count in ((sys.argv[1], int(sys.argv[2])), (sys.argv[3], int(sys.argv[4]))):
    for result in json.load(open(path))["results"]:
        print("  %-36s %8.1f us per file" % (result["command"], result["mean"] / count * 1e6))
def figures(name):
    ready, sized = [], []
    for path in sorted(glob.glob(os.path.join(sys.argv[5], name + "-*.txt"))):
        if path.endswith("-0.txt"):
            continue  # the warming round
        line = open(path).read()
        ready.append(float(re.search(r"ready to convert ([0-9.]+) ms", line).group(1)) / 1000)
        sized.append(float(re.search(r"expected sizes shown at ([0-9.]+) ms", line).group(1)) / 1000)
    return ready, sized
(many, many_sized), (one, one_sized) = figures("many"), figures("one")
more = [a - b for a, b in zip(many, one)]
print("Ready to convert, from the drop (median, spread over %d turns):" % len(many))
print("  5000 sources %.2f s (%.2f-%.2f), one source %.2f s (%.2f-%.2f)" % (
    statistics.median(many), min(many), max(many), statistics.median(one), min(one), max(one)))
print("  5000 sources wait %.2f s more than one (%.2f-%.2f); goal: 5000 ready in under 1 s" % (
    statistics.median(more), min(more), max(more)))
print("  their sampled sizes shown at %.2f s (5000) and %.2f s (one)" % (
    statistics.median(many_sized), statistics.median(one_sized)))
PY
echo "Load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "The command line, from tamble convert to its first job (turns alternate):"
"$build/bench/bench_cli_presets" # onboarding done, the factory presets in the store
python3 bench/first_job.py "$build/src/app/tamble" "Web Image" "$rounds" "5000 sources=$drop" "one source=$kept/One"
echo "Load average: $(cut -d' ' -f1-3 /proc/loadavg)"
