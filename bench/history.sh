#!/usr/bin/env bash
# The history at scale: a store of 200,000 records in 200 batches (made by the benchmark) against an
# empty store. On the main thread: the launch's leftover sweep (goal under 0.2 s), recording one
# finished job (under 5 ms) and opening the history screen (under 0.3 s), in both stores.
# Then the command line as a user runs it: `tamble convert` of 20 small photos with that history
# against an empty one, in alternating turns, each turn from a fresh copy of its store (goal: within
# 1.1 x of the empty history), and the pages of the store each run reads, counted in its reads of
# the database and its write-ahead log (strace), with no history and with 20,000 and 200,000 records
# in 199 batches (goal: the same whatever the history's size). With 200 batches, the limit, a run
# also deletes the oldest batch, which reads the pages that batch's records fill: shown apart.
# Environment: TAMBLE_BENCH_ROUNDS (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
cache="$build/bench-cache/history"
mkdir -p "$cache"
(
  # The program's settings and data stay in the benchmark's folder.
  export HOME="$cache/home" XDG_CONFIG_HOME="$cache/home/config" XDG_DATA_HOME="$cache/home/data"
  export QT_QPA_PLATFORM=offscreen
  "$build/bench/bench_history" "$cache" 200000 200
)

tamble="$build/src/app/tamble"
rounds=${TAMBLE_BENCH_ROUNDS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/lib/private_home.sh
use_private_home "$work/home"
# Onboarding done and the factory presets in the store, as after a first start.
"$build/bench/bench_cli_presets"
store=$(find "$XDG_DATA_HOME" -name tamble.sqlite)
echo "Making the stores: the presets alone, and 20,000 or 200,000 records in 199 or 200 batches..."
histories=(empty 20000-199 200000-199 200000)
for name in "${histories[@]}"; do
  records=${name%-*} batches=200
  [ "$name" = empty ] && records=0
  [ "$name" != "${name%-199}" ] && batches=199
  cp "$store" "$work/$name.sqlite"
  [ -e "$store-wal" ] && cp "$store-wal" "$work/$name.sqlite-wal"
  # Closed at the end, which writes the log into the file: a copy of the file alone is whole.
  "$build/bench/bench_history" --fill "$work/$name.sqlite" "$records" "$batches"
done
# A first run of this build over each store, which brings a store made by an earlier build up to
# date once; what is timed is every run after it.
mkdir -p "$work/photos"
for n in $(seq -w 1 20); do
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=800x600:rate=1" -frames:v 1 -q:v 3 "$work/photos/photo-$n.jpg"
done
for history in "${histories[@]}"; do
  cp "$work/$history.sqlite" "$store"
  "$tamble" convert --preset "Web Image" "$work/photos" >/dev/null
  rm -rf "$work/photos/Tamble"
  cp "$store" "$work/$history.sqlite"
done

convert_cmd() { printf '%q convert --preset %q %q >/dev/null' "$tamble" "Web Image" "$work/photos"; }
prepare_cmd() { printf 'rm -rf %q %q-wal %q-shm && cp %q %q' "$work/photos/Tamble" "$store" "$store" "$work/$1.sqlite" "$store"; }

echo "== 20 photos through tamble convert, with an empty history and with 200,000 records: $rounds rounds"
mkdir -p "$work/rounds"
for round in $(seq 0 "$rounds"); do
  racers=(-n "empty history" --prepare "$(prepare_cmd empty)" "$(convert_cmd)"
          -n "200,000 records" --prepare "$(prepare_cmd 200000)" "$(convert_cmd)")
  if [ $((round % 2)) -eq 1 ]; then
    racers=("${racers[@]:5:5}" "${racers[@]:0:5}")
  fi
  hyperfine --style none --runs 1 --export-json "$work/rounds/$round.json" "${racers[@]}" >/dev/null
done

echo "== pages of the store read by one run"
for history in "${histories[@]}"; do
  eval "$(prepare_cmd "$history")"
  strace -f -y -e trace=pread64 -e status=successful -o "$work/reads-$history.txt" \
    "$tamble" convert --preset "Web Image" "$work/photos" >/dev/null
done
echo "Load average: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" "$rounds" <<'PY'
import glob, json, os, re, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
runs = {}
for path in glob.glob(os.path.join(work, "rounds", "*.json")):
    if path.endswith("/0.json"):
        continue  # the warming round
    for result in json.load(open(path))["results"]:
        runs.setdefault(result["command"], []).append(result["times"][0])
empty, large = runs["empty history"], runs["200,000 records"]
print("  empty history    median %.3f s (%.3f-%.3f), %d runs" % (statistics.median(empty), min(empty), max(empty), len(empty)))
print("  200,000 records  median %.3f s (%.3f-%.3f), %d runs" % (statistics.median(large), min(large), max(large), len(large)))
print("  200,000 records / empty: %.2fx (medians; goal at most 1.10x)" % (statistics.median(large) / statistics.median(empty)))
# A page is a read of 512 bytes or more: the file's and the log's headers are not pages.
read = re.compile(r"pread64\(\d+</[^>]*/tamble\.sqlite(-wal)?>, .*\) = (\d+)$")
for history, label in (("empty", "no history"), ("20000-199", "20,000 records in 199 batches"),
                       ("200000-199", "200,000 records in 199 batches"),
                       ("200000", "200,000 records in 200 batches, the oldest deleted")):
    pages = 0
    for line in open(os.path.join(work, "reads-%s.txt" % history)):
        found = read.search(line)
        if found and int(found.group(2)) >= 512:
            pages += 1
    print("  pages of the store read by one run, %-53s %5d" % (label + ":", pages))
PY
