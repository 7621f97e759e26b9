#!/usr/bin/env bash
# Window start: the time from starting the program to its window's first frame, against a minimal Qt
# Quick window (as Qt Quick draws it by default, and in software), in alternating turns in one private X
# session. Goal: at most 1.2 x the minimal window drawn by the renderer Tamble's window uses here (Qt
# Quick's software renderer where GL would be Mesa's software GL, as in this session).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
TAMBLE_EXECUTABLE="$build/src/app/tamble" python3 bench/start/start.py "$build/src/app/tamble" \
  "$build/bench/bench_start_minimal_window" "$build/bench/bench_start_probe.so" "${ROUNDS:-10}"
