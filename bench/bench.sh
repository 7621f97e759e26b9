#!/usr/bin/env bash
# Runs the benchmarks: bash bench/bench.sh [NAME]. Each benchmark is bench/<name>.sh and measures the
# program against a peer tool in the same run.
set -euo pipefail
cd "$(dirname "$0")"
export BUILD_DIR=${BUILD_DIR:-build}
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in *.sh; do [ "$f" = bench.sh ] || names+=("${f%.sh}"); done
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "No benchmarks yet."
  exit 0
fi
for name in "${names[@]}"; do
  if [ ! -f "$name.sh" ]; then
    echo "No benchmark named $name" >&2
    exit 2
  fi
  echo "== $name"
  bash "$name.sh"
done
