#!/usr/bin/env bash
# The history at scale: a store of 200,000 records in 200 batches (made by the benchmark) against an
# empty store. On the main thread: the launch's leftover sweep (goal under 0.2 s), recording one
# finished job (under 5 ms) and opening the history screen (under 0.3 s), in both stores.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
cache="$build/bench-cache/history"
mkdir -p "$cache"
# The program's settings and data stay in the benchmark's folder.
export HOME="$cache/home" XDG_CONFIG_HOME="$cache/home/config" XDG_DATA_HOME="$cache/home/data"
export QT_QPA_PLATFORM=offscreen
"$build/bench/bench_history" "$cache" 200000 200
