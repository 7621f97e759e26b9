#!/usr/bin/env bash
# Planning 5000 image sources (photos up to 24 MP, PNG screenshots, HEIC, GIF, small JPEGs, in 50
# subfolders of one dropped folder) with one target and with three targets. Each run is a fresh
# process, so the first plan samples cold; the driver also times a replan of the same sources.
# Intake is not timed. No peer tool plans conversions, so the figures stand alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
driver="$build/bench/bench_plan"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

echo "Making the sources..."
src="$work/src"
mkdir -p "$src"
ff -f lavfi -i testsrc2=size=6000x4000:rate=1 -frames:v 1 -q:v 3 "$src/photo-24mp.jpg"
ff -f lavfi -i testsrc2=size=4000x3000:rate=1 -frames:v 1 -q:v 3 "$src/photo-12mp.jpg"
ff -f lavfi -i testsrc2=size=3000x2000:rate=1 -frames:v 1 "$src/screen-6mp.png"
ff -f lavfi -i testsrc2=size=800x600:rate=1 -frames:v 1 -q:v 3 "$src/small.jpg"
ff -f lavfi -i testsrc2=size=256x256:rate=1 -frames:v 1 "$src/icon.png"
ff -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 10 "$src/anim.gif"
names=(photo-24mp.jpg photo-12mp.jpg screen-6mp.png small.jpg icon.png anim.gif)
if vips copy "$src/photo-12mp.jpg" "$src/phone.heic[Q=50]" >/dev/null 2>&1; then names+=(phone.heic); fi

echo "Making 5000 sources in 50 folders..."
corpus="$work/Drop"
for n in $(seq 0 4999); do
  folder="$corpus/$(printf '%02d' $((n % 50)))"
  [ -d "$folder" ] || mkdir -p "$folder"
  name=${names[$((n % ${#names[@]}))]}
  ln "$src/$name" "$folder/$n-$name"
done

for targets in 1 3; do
  echo
  echo "== $targets target(s), 5 fresh processes"
  for _ in 1 2 3 4 5; do
    "$driver" "$targets" "$corpus"
  done | tee "$work/runs-$targets.txt"
  python3 - "$work/runs-$targets.txt" <<'PY'
import re, statistics, sys
runs = {"cold": [], "replan": []}
for line in open(sys.argv[1]):
    m = re.match(r"(cold|replan): .* in ([0-9.]+) ms", line)
    if m:
        runs[m.group(1)].append(float(m.group(2)))
for label, values in runs.items():
    print("  median %-6s %8.1f ms   (min %.1f, max %.1f)" % (label, statistics.median(values), min(values), max(values)))
PY
done
