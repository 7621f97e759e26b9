#!/usr/bin/env bash
# Preset import at scale: files of 1,000 and 10,000 presets (made by the benchmark) imported as the
# presets window does, into a store in a file, then the same files again (all copies). Goal: linear,
# 1,000 presets well under a second, and the main thread never busy for long (the reading runs off
# it). Also a file with one 30 MB name and one over the size limit. Then files of 4,000 and 20,000
# presets imported through the program's own windows (offscreen: the main window and the presets
# window open, each import in a fresh home), whose main thread is left only making the prepared presets
# and listing them once a pool thread has written them: goal, no stall over half a second at 20,000
# presets.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
cache="$build/bench-cache/import"
rm -rf "$cache"
mkdir -p "$cache"
# The program's settings and data stay in the benchmark's folder.
export HOME="$cache/home" XDG_CONFIG_HOME="$cache/home/config" XDG_DATA_HOME="$cache/home/data"
export QT_QPA_PLATFORM=offscreen
echo "Load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/bench_import" "$cache" 1000 10000
for count in ${TAMBLE_BENCH_WINDOW_COUNTS:-4000 20000}; do
  home="$cache/window-$count"
  rm -rf "$home"
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" LANGUAGE=en "$build/bench/bench_import" --window "$cache" "$count"
done
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
