#!/usr/bin/env bash
# A 30-second 1080p30 H.264 clip with AAC sound (made once, at run time) to the balanced-tier MP4
# (H.264, sound copied) through the conversion runner, against the ffmpeg command line making the same
# encode with the same settings (the bench driver prints them), timed in turns in the same run.
# Goal: the program at most 10 % slower than the command line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
driver="$build/bench/bench_video"
cache="$build/bench-cache/video"
source="$cache/clip-1080p30.mp4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -f "$source" ]; then
  echo "Making the 30-second 1080p clip in $cache (once)..."
  mkdir -p "$cache"
  # Moving test pictures with grain, encoded richer than the balanced tier so that it re-encodes.
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" -vf "noise=alls=10:allf=t" \
    -c:v libx264 -preset veryfast -b:v 8M -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -f mp4 "$source.part"
  mv "$source.part" "$source"
fi
echo "Source: $(du -h "$source" | cut -f1), $(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate,bit_rate -of csv=p=0 "$source")"
peer_args=$("$driver" args "$source")
echo "Settings: ffmpeg -i SOURCE $peer_args OUTPUT"

python3 - "$driver" "$source" "$work" "$peer_args" <<'PY'
import os, shlex, statistics, subprocess, sys, time
driver, source, work, peer_args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
rounds = 5
times = {"tamble": [], "ffmpeg": []}
sizes = {}
def run(mode):
    out = os.path.join(work, mode)
    subprocess.run(["rm", "-rf", out], check=True)
    os.makedirs(out)
    target = os.path.join(out, "clip.mp4")
    if mode == "tamble":
        command = [driver, "run", source, out]
    else:
        command = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source] + shlex.split(peer_args) + [target]
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    times[mode].append(time.perf_counter() - start)
    sizes[mode] = os.path.getsize(target)
for _ in range(rounds):
    for mode in times:
        run(mode)
for mode, label in (("tamble", "tamble (runner)"), ("ffmpeg", "ffmpeg command line")):
    t = times[mode]
    print("  %-20s median %.2f s, min %.2f s, max %.2f s (%d runs), output %.2f MB"
          % (label, statistics.median(t), min(t), max(t), len(t), sizes[mode] / 1e6))
ours, peer = statistics.median(times["tamble"]), statistics.median(times["ffmpeg"])
print("Overhead: %+.1f %% of the median, %+.1f %% of the fastest run (goal at most +10 %%); sizes differ by %+.1f %%"
      % ((ours / peer - 1) * 100, (min(times["tamble"]) / min(times["ffmpeg"]) - 1) * 100,
         (sizes["tamble"] / sizes["ffmpeg"] - 1) * 100))
PY
