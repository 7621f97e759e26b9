#!/usr/bin/env bash
# A stress run of PDF compression, not a benchmark: `tamble convert` over a corpus of documents
# whose images take every path of the image recompression (bench_pdf_corpus, made once into the
# build folder's cache), with the factory "Shrink PDF" and with "Stress PDF zip" (the screen profile,
# outputs packed into a zip), run after run beside busy loops. Each run starts in a home of its own
# with onboarding done. A run fails when the program dies of a signal or an abort (heap corruption
# shows as "malloc..." on its error output), exits otherwise than 0, or leaves staging files behind;
# the program's crash reports of failed runs are kept in the build folder's pdf-stress-crashes.
# Environment: RUNS (per preset, default 10), LOAD (busy loops beside, default 8), DOCS (default
# 300), SEED (default 1), PRESETS (default "Shrink PDF;Stress PDF zip"), BUILD_DIR, and
# TAMBLE_STRESS_ENV (extra VAR=VALUE words for the program, for example "VIPS_NOVECTOR=1").
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
program="$build/src/app/tamble"
corpus_driver="$build/bench/bench_pdf_corpus"
runs=${RUNS:-10}
load=${LOAD:-8}
docs=${DOCS:-300}
seed=${SEED:-1}
IFS=';' read -r -a presets <<<"${PRESETS:-Shrink PDF;Stress PDF zip}"
read -r -a extra_env <<<"${TAMBLE_STRESS_ENV:-}"

cmake --build "$build" --target bench_pdf_corpus tamble >/dev/null
corpus="$build/bench-cache/pdf-corpus-$docs-$seed"
if [ ! -f "$corpus/done" ]; then
  echo "Making $docs documents into $corpus (once)..."
  rm -rf "$corpus"
  "$corpus_driver" make "$corpus" "$docs" "$seed"
  touch "$corpus/done"
fi
echo "Corpus: $docs documents, $(du -sh "$corpus" | cut -f1); images: $(cat "$corpus"/*.pdf | grep -ac '/Subtype /Image')"

work=$(mktemp -d "$build/pdf-stress.XXXXXX")
busy=()
cleanup() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq "$load"); do
  (while :; do :; done) &
  busy+=($!)
done
echo "Cores: $(nproc); busy loops: $load; runs per preset: $runs"

failures=0
for preset in "${presets[@]}"; do
  crashes=0 failed=0 total=0 seconds=0
  for run in $(seq "$runs"); do
    home="$work/home" folder="$work/convert"
    rm -rf "$home" "$folder" && mkdir -p "$home/.config/larkmoor" "$folder"
    printf '[General]\ntamble.onboardingCompleted=true\n' >"$home/.config/larkmoor/tamble.conf"
    for f in "$corpus"/*.pdf; do ln "$f" "$folder/" 2>/dev/null || cp "$f" "$folder/"; done
    environment=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
      XDG_CACHE_HOME="$home/.cache" QT_QPA_PLATFORM=offscreen "${extra_env[@]}")
    if [ "$preset" = "Stress PDF zip" ]; then
      env "${environment[@]}" "$build/bench/bench_pdf_corpus" preset
    fi
    start=$(date +%s.%N)
    set +e
    env "${environment[@]}" "$program" convert --preset "$preset" "$folder" >"$work/out" 2>"$work/err"
    code=$?
    set -e
    elapsed=$(echo "$(date +%s.%N) - $start" | bc)
    seconds=$(echo "$seconds + $elapsed" | bc)
    total=$((total + 1))
    leftovers=$(find "$folder" "$home" -name '.tamble-*' | wc -l)
    outputs=$(grep -c . "$work/out" || true)
    verdict=ok
    if [ "$code" -ge 128 ] || grep -qE 'malloc|free\(\)|corrupted|Segmentation|Aborted' "$work/err"; then
      verdict="CRASH (exit $code: $(grep -m1 -E 'malloc|free\(\)|corrupted|Segmentation|Aborted' "$work/err" || true))"
      crashes=$((crashes + 1))
      # The program's own crash report holds the stack: kept beside the build.
      mkdir -p "$build/pdf-stress-crashes"
      find "$home" -path '*crash*' -name '*.json' -exec cp {} "$build/pdf-stress-crashes/" \;
    elif [ "$code" -ne 0 ] || [ "$leftovers" -ne 0 ]; then
      verdict="FAILED (exit $code, $leftovers staging files left)"
      failed=$((failed + 1))
    fi
    printf '  %-16s run %3d: %6.1f s, %4d output lines, %s\n' "$preset" "$run" "$elapsed" "$outputs" "$verdict"
    if [ "$verdict" != ok ]; then
      tail -n 5 "$work/err" | sed 's/^/      /'
    fi
  done
  printf '%s: %d runs, %d crashed, %d failed otherwise, %.0f s in all; load now %s\n' "$preset" "$total" \
    "$crashes" "$failed" "$seconds" "$(cut -d' ' -f1-3 /proc/loadavg)"
  failures=$((failures + crashes + failed))
done
[ "$failures" -eq 0 ]
