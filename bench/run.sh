#!/usr/bin/env bash
# The image benchmark's 24 camera-size JPEGs (bench/images.sh) to JPEG quality 80, long edge 1920, sRGB,
# no metadata, through the conversion runner at its default budget, against the image pipeline alone
# with as many jobs at a time, in the same run. What the runner adds to each job: its admission and time
# limit, placement against the disk, a hidden staging file, the output check, the move into place and the
# recipe stamp. Goal: at most 10 % over the pipeline alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
driver="$build/bench/bench_run"
count=24
cache="$build/bench-cache/images"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/lib/camera_photos.sh
make_camera_photos "$cache" $count
echo "Sources: $(find "$cache" -name 'photo-*.jpg' | wc -l) files, $(du -sh "$cache" | cut -f1)"

# The two are timed in turns, so that a change in the machine's load meets both alike.
python3 - "$driver" "$cache" "$work" "$count" <<'PY'
import shutil, statistics, subprocess, sys, time
driver, cache, work, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
modes = {"runner": "tamble runner", "pipeline": "image pipeline alone"}
times = {mode: [] for mode in modes}
rounds = 8
for round in range(rounds + 1):  # the first round warms the caches and is not counted
    for mode in modes:
        out = "%s/%s" % (work, mode)
        shutil.rmtree(out, ignore_errors=True)
        start = time.perf_counter()
        subprocess.run([driver, mode, cache, out], check=True, stdout=subprocess.DEVNULL)
        if round:
            times[mode].append(time.perf_counter() - start)
for mode, label in modes.items():
    t = times[mode]
    print("  %-22s median %.3f s, mean %.3f s, min %.3f s, max %.3f s (%d runs)"
          % (label, statistics.median(t), statistics.mean(t), min(t), max(t), len(t)))
runner, alone = statistics.median(times["runner"]), statistics.median(times["pipeline"])
print("Engine overhead: %+.1f %% of the median (%+.1f ms a job; goal at most +10 %%)"
      % ((runner / alone - 1) * 100, (runner - alone) / count * 1000))
PY
