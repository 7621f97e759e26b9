#!/usr/bin/env bash
# Three cases of video and sound on the user's path, `tamble convert --preset NAME FOLDER` (intake,
# planning, the runner, the checks of the written file, placement, history):
#  - remux: a 30-second 1080p30 QuickTime movie (H.264 with B-frames, AAC sound; made once, at run
#    time, into the build folder's cache) through "Remux to MP4", against
#    `ffmpeg -map 0 -c copy -movflags +faststart`,
#  - audio: a 5-minute WAV (stereo, 48 kHz) through "Share Audio" (AAC at 192 kbit/s in M4A), against
#    ffmpeg's AAC encoder at the same rate into the same container,
#    each timed in alternating turns (the first round not counted), wall and CPU time with their
#    spread. Goal: at most 1.1x the command line's wall time.
#  - hevc: a 2-second UHD clip re-encoded as HEVC ("Bench HEVC", a preset the driver saves: MP4,
#    balanced tier, full size, sound kept), the largest resident set (/usr/bin/time -v) against
#    ffmpeg encoding the same clip with libx265 at the bitrate Tamble's output has, and the SSIM of
#    each output against its source. Goal: under 1 GB.
# Every figure comes with the load average it was taken under.
# Environment: TAMBLE_BENCH_ROUNDS (default 5), TAMBLE_BENCH_CASES (default "remux audio hevc").
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
tamble="$build/src/app/tamble"
seed="$build/bench/bench_remux"
rounds=${TAMBLE_BENCH_ROUNDS:-5}
cases=${TAMBLE_BENCH_CASES:-remux audio hevc}
cache="$build/bench-cache/remux"
movie="$cache/clip-1080p30.mov"
uhd="$cache/clip-uhd-2s.mp4"
song="$cache/song-5min.wav"
work=$(mktemp -d "$build/bench-remux.XXXXXX")
trap 'rm -rf "$work"' EXIT
source bench/lib/private_home.sh
source bench/lib/time_figures.sh
source bench/lib/uhd_clip.sh

mkdir -p "$cache"
if [ ! -f "$movie" ]; then
  echo "Making the 30-second 1080p QuickTime movie in $cache (once)..."
  # Moving test pictures with grain, as a camera writes them: H.264 with B-frames and AAC sound.
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" -vf "noise=alls=10:allf=t" \
    -c:v libx264 -preset veryfast -b:v 8M -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -f mov "$movie.part"
  mv "$movie.part" "$movie"
fi
if [ ! -f "$song" ]; then
  echo "Making the 5-minute WAV in $cache (once)..."
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=300" \
    -f lavfi -i "anoisesrc=d=300:c=pink:r=48000:a=0.1" -filter_complex "[0][1]amix=inputs=2,pan=stereo|c0=c0|c1=c0" \
    -c:a pcm_s16le "$song.part.wav"
  mv "$song.part.wav" "$song"
fi
make_uhd_clip "$uhd"

# A private home: onboarding done, the HEVC preset saved.
use_private_home "$work/home"
"$seed"

# The sources are linked into folders of their own, beside which Tamble's outputs land ("Tamble/").
mkdir -p "$work/movie" "$work/uhd" "$work/song" "$work/peer"
ln "$movie" "$work/movie/clip.mov" 2>/dev/null || cp "$movie" "$work/movie/clip.mov"
ln "$song" "$work/song/song.wav" 2>/dev/null || cp "$song" "$work/song/song.wav"
ln "$uhd" "$work/uhd/clip.mp4" 2>/dev/null || cp "$uhd" "$work/uhd/clip.mp4"

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "$(nproc) processors; load average at start $(load)"

for name in $cases; do
case $name in
remux | audio)
  if [ "$name" = remux ]; then
    echo "== remux: $(du -h "$movie" | cut -f1) 1080p30 QuickTime, 30 s, \"Remux to MP4\" against ffmpeg -c copy: $rounds rounds"
  else
    echo "== audio: $(du -h "$song" | cut -f1) 5-minute WAV, \"Share Audio\" against ffmpeg -c:a aac -b:a 192k: $rounds rounds"
  fi
  python3 - "$tamble" "$work" "$rounds" "$name" <<'PY'
import os, statistics, subprocess, sys, time
tamble, work, rounds, case = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
quiet = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y"]
if case == "remux":
    folder, preset, made = "movie", "Remux to MP4", "clip.mp4"
    peer_out = os.path.join(work, "peer", "clip.mp4")
    peer = quiet + ["-i", os.path.join(work, folder, "clip.mov"), "-map", "0", "-c", "copy", "-movflags", "+faststart", peer_out]
else:
    folder, preset, made = "song", "Share Audio", "song.m4a"
    peer_out = os.path.join(work, "peer", "song.m4a")
    peer = quiet + ["-i", os.path.join(work, folder, "song.wav"), "-c:a", "aac", "-b:a", "192k", "-f", "ipod", peer_out]
commands = {"tamble": [tamble, "convert", "--preset", preset, os.path.join(work, folder)], "ffmpeg": peer}
outputs = {"tamble": os.path.join(work, folder, "Tamble", made), "ffmpeg": peer_out}
runs = {tool: [] for tool in commands}
loads = []
sizes = {}
def clean():
    subprocess.run(["rm", "-rf", os.path.join(work, folder, "Tamble"), peer_out], check=True)
for round_ in range(rounds + 1):
    for tool in (list(commands) if round_ % 2 == 0 else list(reversed(commands))):
        clean()
        before = os.getloadavg()[0]
        start = time.perf_counter()
        process = subprocess.Popen(commands[tool], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        error = process.stderr.read().decode(errors="replace")
        if status != 0 or not os.path.exists(outputs[tool]):
            sys.exit("%s failed (status %d): %s" % (tool, status, error))
        sizes[tool] = os.path.getsize(outputs[tool])
        if round_ > 0:  # the first round warms the caches
            runs[tool].append((wall, usage.ru_utime + usage.ru_stime))
            loads.append(before)
for tool in commands:
    wall = [w for w, _ in runs[tool]]
    cpu = [c for _, c in runs[tool]]
    print("  %-7s wall median %.2f s (min %.2f, max %.2f), CPU median %.2f s (min %.2f, max %.2f), output %.2f MB"
          % (tool, statistics.median(wall), min(wall), max(wall), statistics.median(cpu), min(cpu), max(cpu),
             sizes[tool] / 1e6))
ratio = [t / f for (t, _), (f, _) in zip(runs["tamble"], runs["ffmpeg"])]
print("  %s: wall %.2fx the command line (median; per round %.2fx-%.2fx; goal at most 1.1x), CPU %.2fx, "
      "sizes differ by %+.2f %%; load average %.1f-%.1f"
      % (case.capitalize(), statistics.median(t for t, _ in runs["tamble"]) / statistics.median(f for f, _ in runs["ffmpeg"]),
         min(ratio), max(ratio),
         statistics.median(c for _, c in runs["tamble"]) / statistics.median(c for _, c in runs["ffmpeg"]),
         (sizes["tamble"] / sizes["ffmpeg"] - 1) * 100, min(loads), max(loads)))
PY
  ;;
hevc)
  echo "== hevc: 2-second UHD clip to HEVC, peak memory"
  out="$work/uhd/Tamble/clip.mp4"
  tamble_peaks=() peer_peaks=()
  for round in $(seq 1 "$rounds"); do
    rm -rf "$work/uhd/Tamble"
    l=$(load)
    /usr/bin/time -v -o "$work/tamble.time" "$tamble" convert --preset "Bench HEVC" "$work/uhd" >/dev/null
    [ -f "$out" ] || { echo "tamble made no HEVC output" >&2; exit 1; }
    video_rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 "$out")
    /usr/bin/time -v -o "$work/peer.time" ffmpeg -nostdin -loglevel error -y -i "$work/uhd/clip.mp4" -map 0:v:0 \
      -map 0:a:0 -c:v libx265 -b:v "$video_rate" -maxrate "$video_rate" -bufsize "$video_rate" \
      -x265-params log-level=error -c:a copy -tag:v hvc1 "$work/peer/uhd.mp4"
    tamble_peaks+=("$(peak_mb "$work/tamble.time")") peer_peaks+=("$(peak_mb "$work/peer.time")")
    echo "  round $round: tamble $(peak_mb "$work/tamble.time") MB in $(wall_s "$work/tamble.time") s," \
      "ffmpeg $(peak_mb "$work/peer.time") MB in $(wall_s "$work/peer.time") s; load average $l"
  done
  ssim() { ffmpeg -nostdin -i "$1" -i "$2" -map 0:v:0 -map 1:v:0 -lavfi "[0:v][1:v]ssim" -f null - 2>&1 \
    | sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1; }
  echo "  largest resident set: tamble $(printf '%s\n' "${tamble_peaks[@]}" | sort -n | tail -1) MB" \
    "(smallest $(printf '%s\n' "${tamble_peaks[@]}" | sort -n | head -1) MB; goal under 1024 MB)," \
    "ffmpeg libx265 $(printf '%s\n' "${peer_peaks[@]}" | sort -n | tail -1) MB"
  echo "  output: tamble $(du -k "$out" | cut -f1) kB, video $((video_rate / 1000)) kbit/s, SSIM $(ssim "$work/uhd/clip.mp4" "$out");" \
    "ffmpeg $(du -k "$work/peer/uhd.mp4" | cut -f1) kB, SSIM $(ssim "$work/uhd/clip.mp4" "$work/peer/uhd.mp4")"
  ;;
*)
  echo "No case named $name (remux, audio, hevc)" >&2
  exit 2
  ;;
esac
done
