#!/usr/bin/env bash
# Camera photos (6000 x 4000 JPEGs as a camera writes them: Exif with the maker's note, GPS and a
# thumbnail, XMP; made once into the build folder's cache) through the program's own path, `tamble convert --preset NAME FOLDER` (intake, planning, the runner, placement, history),
# against vipsthumbnail run well: one process per processor, each taking its share of the files, one
# libvips thread each, no colour-profile step (Tamble takes none for these untagged sources), and
# against ImageMagick (Debian's, /usr/bin) run alike: its batch form, mogrify, one process per
# processor with its share of the files (convert would hold all of a process's pictures at once),
# one thread each, the JPEG size hint (the same shrink on load as vipsthumbnail's), -thumbnail to the
# long edge and -strip; for JPEG and for WebP where its WebP delegate is present (its AVIF goes
# through a libheif delegate whose encoder settings do not match, so it sits that race out).
# vipsthumbnail runs as shipped, with its vector code (compiled at run time by orc) on, as Tamble's
# pipeline runs too.
# Targets: "Web Image" (JPEG quality 80, long edge 1920, no metadata) and the same recipe as WebP over
# all the photos, and as AVIF over the first 16 of them (presets the script saves in a private home);
# then one photo alone, for the fixed cost, against vipsthumbnail with one thread.
# Goals, Tamble's median wall time against vipsthumbnail's: "Web Image" at most 0.8x, WebP at most
# 1.1x, AVIF at most 0.9x, one photo at most 1.0x. The report gives each racer's spread (its fastest
# and slowest counted round) and the machine's load before and after.
# The commands are timed in alternating turns (one hyperfine run of each per round, the first round
# not counted), so a change in the machine's load meets them alike. Memory is each side's largest
# resident set per process (/usr/bin/time -v): Tamble's one process, which runs its jobs side by side,
# against the largest vipsthumbnail (ImageMagick) process, which runs one at a time; and per concurrent
# job, Tamble's process over its jobs at once.
# Environment: TAMBLE_BENCH_PHOTOS (default 100), TAMBLE_BENCH_AVIF_PHOTOS (default 16),
# TAMBLE_BENCH_ROUNDS (default 3),
# TAMBLE_BENCH_TARGETS (default "jpeg webp avif"), TAMBLE_BENCH_ONE_ONLY=1 (only the one-photo race,
# on a corpus of that one photo: no batch races, no memory runs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
tamble="$build/src/app/tamble"
seed="$build/bench/bench_cli_presets"
count=${TAMBLE_BENCH_PHOTOS:-100}
avif_count=${TAMBLE_BENCH_AVIF_PHOTOS:-16}
rounds=${TAMBLE_BENCH_ROUNDS:-3}
targets=${TAMBLE_BENCH_TARGETS:-jpeg webp avif}
if [ "${TAMBLE_BENCH_ONE_ONLY:-0}" = 1 ]; then
  count=1
  targets=
fi
[ "$avif_count" -le "$count" ] || avif_count=$count
processes=$(nproc)
cache="$build/bench-cache/camera-exif-$count"
# Inside the build folder, so that the photos can be hard-linked from the cache.
work=$(mktemp -d "$build/bench-images.XXXXXX")
trap 'rm -rf "$work"' EXIT

source bench/lib/camera_photos.sh
source bench/lib/private_home.sh
source bench/lib/image_recipes.sh
make_camera_photos "$cache" "$count" exif
echo "Sources: $count files, $(du -sh "$cache" | cut -f1); $processes processors"
echo "Load before: $(uptime)"
# vipsthumbnail as shipped: its vector code on, whatever this shell was given.
unset VIPS_NOVECTOR

# The photos are linked into a folder of their own, beside which Tamble's outputs land ("Tamble/").
photos="$work/photos"
avif_photos="$work/avif-photos"
one="$work/one"
mkdir -p "$photos" "$avif_photos" "$one" "$work/vips" "$work/magick" "$work/rounds"
for f in "$cache"/photo-*.jpg; do ln "$f" "$photos/"; done
for f in $(ls "$cache"/photo-*.jpg | head -n "$avif_count"); do ln "$f" "$avif_photos/"; done
ln "$(ls "$cache"/photo-*.jpg | head -n 1)" "$one/photo.jpg"

# A private home: onboarding done, the WebP and AVIF presets saved, the window's settings untouched.
use_private_home "$work/home"
"$seed"

# vipsthumbnail's output for the encoder settings Tamble uses.
vips_output_of() { echo "%s.$(vips_saver_of "$1")"; }

tamble_cmd() { # FORMAT FOLDER
  printf '%q convert --preset %q %q >/dev/null' "$tamble" "$(preset_of "$1")" "$2"
}
vips_cmd() { # FORMAT FOLDER PROCESSES FILES-PER-PROCESS
  printf 'find %q -name "*.jpg" -print0 | VIPS_CONCURRENCY=1 xargs -0 -P %d -n %d vipsthumbnail -s 1920x1920 -o %q' \
    "$2" "$3" "$4" "$work/vips/$(vips_output_of "$1")"
}
vips_one_cmd() { # FORMAT FILE: one file, one libvips thread
  printf 'VIPS_CONCURRENCY=1 vipsthumbnail -s 1920x1920 -o %q %q' "$work/vips/$(vips_output_of "$1")" "$2"
}
# ImageMagick's options for the same recipe: the size hint lets libjpeg shrink on load by the
# largest power of two that keeps 1920 on both sides, as vipsthumbnail's shrink does.
magick=/usr/bin/mogrify
magick_convert=/usr/bin/convert
magick_resize="-define jpeg:size=1920x1920 -thumbnail 1920x1920 -strip"
magick_output_of() {
  case $1 in
    jpeg) echo "-format jpg -quality 80" ;;
    webp) echo "-format webp -quality 80 -define webp:method=5 -define webp:use-sharp-yuv=true" ;;
  esac
}
magick_races() { # FORMAT: whether ImageMagick takes part
  [ -x "$magick" ] || return 1
  case $1 in
    jpeg) return 0 ;;
    webp) "$magick_convert" -list format 2>/dev/null | grep -qE '^ *WEBP\*? +WEBP +rw' ;;
    *) return 1 ;;
  esac
}
magick_cmd() { # FORMAT FOLDER PROCESSES FILES-PER-PROCESS
  printf 'find %q -name "*.jpg" -print0 | MAGICK_THREAD_LIMIT=1 xargs -0 -P %d -n %d %q -limit thread 1 -path %q %s %s' \
    "$2" "$3" "$4" "$magick" "$work/magick" "$magick_resize" "$(magick_output_of "$1")"
}
magick_one_cmd() { # FORMAT FILE: one file, ImageMagick's own threads
  printf '%q %s %q -thumbnail 1920x1920 -strip %s %q' "$magick_convert" "-define jpeg:size=1920x1920" "$2" \
    "$(magick_output_of "$1" | sed 's/^-format [a-z]* //')" "$work/magick/one.jpg"
}
clean="rm -rf '$photos/Tamble' '$avif_photos/Tamble' '$one/Tamble' '$work/vips'/* '$work/magick'/*"

# Each target's folder of photos, how many it holds, and how many of them each process takes.
folder_of() { if [ "$1" = avif ]; then echo "$avif_photos"; else echo "$photos"; fi; }
count_of() { if [ "$1" = avif ]; then echo "$avif_count"; else echo "$count"; fi; }
per_process_of() { echo $((($(count_of "$1") + processes - 1) / processes)); }

# Each output must come out before anything is timed: a run that converts nothing is fast.
for format in $targets; do
  eval "$clean"
  status=0
  folder=$(folder_of "$format") files=$(count_of "$format")
  "$tamble" convert --preset "$(preset_of "$format")" "$folder" >/dev/null 2>>"$work/tamble.log" || status=$?
  made=$(find "$folder/Tamble" -type f 2>/dev/null | wc -l)
  if [ "$status" -ne 0 ] || [ "$made" -ne "$files" ]; then
    echo "tamble convert to $format: status $status, $made of $files outputs" >&2
    cat "$work/tamble.log" >&2
    exit 1
  fi
  if magick_races "$format"; then
    eval "$clean"
    eval "$(magick_cmd "$format" "$folder" "$processes" "$(per_process_of "$format")")"
    made=$(find "$work/magick" -type f | wc -l)
    if [ "$made" -ne "$files" ]; then
      echo "ImageMagick to $format: $made of $files outputs" >&2
      exit 1
    fi
  fi
done

race() { # LABEL TAMBLE-COMMAND VIPS-COMMAND [IMAGEMAGICK-COMMAND]
  local label=$1
  local racers=(-n tamble "$2" -n vipsthumbnail "$3")
  [ -n "${4:-}" ] && racers+=(-n imagemagick "$4")
  for round in $(seq 0 "$rounds"); do
    hyperfine --style none --runs 1 --prepare "$clean" --export-json "$work/rounds/$label-$round.json" \
      "${racers[@]}" >/dev/null
  done
}

peak_kb() { grep 'Maximum resident set size' "$1" | awk '{ print $NF }' | sort -n | tail -1; }

summary="$work/summary.txt"
: >"$summary"
for format in $targets; do
  folder=$(folder_of "$format") per_process=$(per_process_of "$format")
  echo "== $(count_of "$format") photos to $format ($(preset_of "$format")): $rounds rounds"
  magick_race=
  magick_races "$format" && magick_race=$(magick_cmd "$format" "$folder" "$processes" "$per_process")
  race "$format" "$(tamble_cmd "$format" "$folder")" "$(vips_cmd "$format" "$folder" "$processes" "$per_process")" \
    "$magick_race"
  eval "$clean"
  /usr/bin/time -v -o "$work/tamble-$format.time" "$tamble" convert --preset "$(preset_of "$format")" "$folder" \
    >/dev/null 2>>"$work/tamble.log"
  eval "$clean"
  find "$folder" -name '*.jpg' -print0 | VIPS_CONCURRENCY=1 xargs -0 -P "$processes" -n "$per_process" \
    /usr/bin/time -v -a -o "$work/vips-$format.time" vipsthumbnail -s 1920x1920 -o "$work/vips/$(vips_output_of "$format")"
  magick_kb=-
  if [ -n "$magick_race" ]; then
    eval "$clean"
    find "$folder" -name '*.jpg' -print0 | MAGICK_THREAD_LIMIT=1 xargs -0 -P "$processes" -n "$per_process" \
      /usr/bin/time -v -a -o "$work/magick-$format.time" "$magick" -limit thread 1 -path "$work/magick" \
      $magick_resize $(magick_output_of "$format")
    magick_kb=$(peak_kb "$work/magick-$format.time")
  fi
  echo "$format $(peak_kb "$work/tamble-$format.time") $(peak_kb "$work/vips-$format.time") $magick_kb" >>"$summary"
done
echo "== one photo to jpeg: $((rounds * 3)) rounds"
magick_race=
magick_races jpeg && magick_race=$(magick_one_cmd jpeg "$one/photo.jpg")
rounds=$((rounds * 3)) race one "$(tamble_cmd jpeg "$one")" "$(vips_one_cmd jpeg "$one/photo.jpg")" "$magick_race"

echo
echo "Load after: $(uptime)"
python3 - "$work/rounds" "$summary" "$processes" "$targets" <<'PY'
import glob, json, os, statistics, sys
rounds_dir, summary, processes, targets = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4].split()
memory = {}  # per process, as measured
per_job = {}  # per concurrent job: Tamble's process runs one per processor
for line in open(summary):
    fmt, tamble_kb, vips_kb, magick_kb = line.split()
    memory[fmt] = {"tamble": int(tamble_kb) / 1024, "vipsthumbnail": int(vips_kb) / 1024}
    if magick_kb != "-":
        memory[fmt]["imagemagick"] = int(magick_kb) / 1024
    per_job[fmt] = dict(memory[fmt], tamble=memory[fmt]["tamble"] / processes)

def turns(label):
    runs = {}
    for path in glob.glob(os.path.join(rounds_dir, label + "-*.json")):
        if path.endswith("-0.json"):
            continue  # the warming round
        for result in json.load(open(path))["results"]:
            runs.setdefault(result["command"], []).append((result["times"][0], result["user"] + result["system"]))
    return runs

goals = {"jpeg": 0.8, "webp": 1.1, "avif": 0.9, "one": 1.0}
print("%-6s %-14s %10s %15s %10s %14s %12s" % ("target", "tool", "wall s", "wall spread s", "CPU s",
                                              "MB per process", "MB per job"))
for label in targets + ["one"]:
    runs = turns(label)
    if not runs.get("tamble"):
        continue
    wall = {tool: statistics.median(t for t, _ in r) for tool, r in runs.items()}
    fastest = {tool: min(t for t, _ in r) for tool, r in runs.items()}
    slowest = {tool: max(t for t, _ in r) for tool, r in runs.items()}
    cpu = {tool: statistics.median(c for _, c in r) for tool, r in runs.items()}
    process = memory.get(label, {})
    job = per_job.get(label, {})
    for tool in ("tamble", "vipsthumbnail", "imagemagick"):
        if tool not in runs:
            continue
        mb = lambda table, width: ("%*.0f" % (width, table[tool])) if tool in table else "%*s" % (width, "-")
        print("%-6s %-14s %10.2f %15s %10.2f %s %s" % (label, tool, wall[tool],
              "%.2f-%.2f" % (fastest[tool], slowest[tool]), cpu[tool], mb(process, 14), mb(job, 12)))
    goal = goals[label]
    ratio = wall["tamble"] / wall["vipsthumbnail"]
    line = "  %s: wall %.2fx (goal at most %.1fx: %s), CPU %.2fx" % (
        label, ratio, goal, "met" if ratio <= goal else "MISSED", cpu["tamble"] / cpu["vipsthumbnail"])
    if job:
        line += ", memory per job %.2fx (goal at most 1.5x), per process %.2fx" % (
            job["tamble"] / job["vipsthumbnail"], process["tamble"] / process["vipsthumbnail"])
    print(line)
    if "imagemagick" in runs:
        line = "  %s against ImageMagick: wall %.2fx, CPU %.2fx" % (
            label, wall["tamble"] / wall["imagemagick"], cpu["tamble"] / cpu["imagemagick"])
        if "imagemagick" in job:
            line += ", memory per job %.2fx, per process %.2fx" % (
                job["tamble"] / job["imagemagick"], process["tamble"] / process["imagemagick"])
        print(line)
PY
