#!/usr/bin/env bash
# The processor time a batch of resizes costs with libvips' vector code (compiled at run time, its
# compiles and frees behind the program's lock) against the same batch with the vector code off
# (VIPS_NOVECTOR=1, as the program runs where its lock is not reached): `tamble convert --preset
# "Web Image"` over camera photos (6000 x 4000 JPEGs, long edge to 1920), and "Shrink PDF" over the
# stress corpus's documents, timed by hyperfine in alternating turns; user and system seconds are
# what the comparison reads, the wall time moving with the machine's load.
# Environment: TAMBLE_BENCH_PHOTOS (default 16), TAMBLE_BENCH_RUNS (default 5), DOCS (default 300),
# SEED (default 1), BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
tamble="$build/src/app/tamble"
count=${TAMBLE_BENCH_PHOTOS:-16}
runs=${TAMBLE_BENCH_RUNS:-5}
docs=${DOCS:-300}
seed=${SEED:-1}
cache="$build/bench-cache/camera-$count"
work=$(mktemp -d "$build/bench-vector.XXXXXX")
trap 'rm -rf "$work"' EXIT

source bench/lib/camera_photos.sh
source bench/lib/private_home.sh
cmake --build "$build" --target tamble bench_pdf_corpus >/dev/null
make_camera_photos "$cache" "$count"
corpus="$build/bench-cache/pdf-corpus-$docs-$seed"
if [ ! -f "$corpus/done" ]; then
  rm -rf "$corpus"
  "$build/bench/bench_pdf_corpus" make "$corpus" "$docs" "$seed"
  touch "$corpus/done"
fi
use_private_home "$work/home"
mkdir -p "$HOME/.config/larkmoor"
printf '[General]\ntamble.onboardingCompleted=true\n' >"$HOME/.config/larkmoor/tamble.conf"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$work/photos" "$work/pdfs"
for f in "$cache"/photo-*.jpg; do ln "$f" "$work/photos/"; done
for f in "$corpus"/*.pdf; do ln "$f" "$work/pdfs/"; done
echo "Photos: $count, $(du -sh "$cache" | cut -f1); documents: $docs, $(du -sh "$corpus" | cut -f1); $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg)"

race() {
  local name=$1 preset=$2 folder=$3
  # Each run starts from the sources alone: the outputs and the run's history go.
  hyperfine --runs "$runs" --warmup 1 --export-json "$work/$name.json" \
    --prepare "rm -rf '$folder/Tamble' '$HOME/.local/share'" \
    -n "vector code" "'$tamble' convert --preset '$preset' '$folder'" \
    -n "no vector code" "env VIPS_NOVECTOR=1 '$tamble' convert --preset '$preset' '$folder'" >"$work/$name.out"
  python3 - "$work/$name.json" "$name" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
for name, r in results.items():
    print("  %-15s %-16s wall %6.2f s +- %.2f, processor %6.2f s (user %.2f, system %.2f)"
          % (sys.argv[2], name, r["mean"], r["stddev"], cpu[name], r["user"], r["system"]))
print("  %-15s the plain paths cost %.0f %% more processor time" % (sys.argv[2], 100 * (cpu["no vector code"] / cpu["vector code"] - 1)))
PY
}
race photos "Web Image" "$work/photos"
race pdfs "Shrink PDF" "$work/pdfs"
