#!/usr/bin/env bash
# Preset import at scale: files of 1,000 and 10,000 presets (made by the benchmark) imported as the
# presets window does, into a store in a file, then the same files again (all copies). Goal: linear,
# 1,000 presets well under a second, and the main thread never busy for long (the reading runs off
# it). Also a file with one 30 MB name and one over the size limit.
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
"$build/bench/bench_import" "$cache" 1000 10000
