#!/usr/bin/env bash
# What one finished job costs the main thread during a run, in the real program with its main window
# (offscreen) against the same queue without any window, at 500 and 5000 files of the file list's
# mix: photos, PNGs and PDFs, a dropped folder of images and videos, a dropped folder of audio, and
# files that cannot be converted. The two run in alternating turns. Goal: under 1 ms per finished
# job with the window at 5000 files.
# Also measured, each run: the main thread's work when the run ends (the summary taken in, with the
# events it leaves queued), over the run's start and first second, and, with the window, for the
# first result card of the session (shown, and shown up to its first frame); these also on the clock,
# and the card over all the program's threads.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
driver="$build/bench/bench_window"
fixtures="$root/tests/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's settings, data and caches stay in the benchmark's folder.
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

make_queue() {
  local dir=$1 count=$2
  mkdir -p "$dir/loose" "$dir/Shoot" "$dir/Sound"
  for n in $(seq 0 $((count - 1))); do
    case $((n % 20)) in
      0|1|2|3|4|5|6) ln "$fixtures/intake/photo.jpg" "$dir/loose/$n.jpg" ;;
      7|8) ln "$fixtures/intake/image.png" "$dir/loose/$n.png" ;;
      9|10) ln "$fixtures/pdf/plain.pdf" "$dir/loose/$n.pdf" ;;
      11|12|13|14|15) ln "$fixtures/intake/photo.jpg" "$dir/Shoot/$n.jpg" ;;
      16) ln "$fixtures/intake/clip.mp4" "$dir/Shoot/$n.mp4" ;;
      17) ln "$fixtures/intake/tone.wav" "$dir/Sound/$n.wav" ;;
      *) ln "$fixtures/intake/notes.txt" "$dir/loose/$n.txt" ;;
    esac
  done
}

for count in 500 5000; do
  make_queue "$work/q$count" $count
  echo "-- $count files, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  for _ in 1 2 3; do
    for mode in headless window; do
      "$driver" "$work/q$count" $mode
    done
  done | tee "$work/runs-$count.txt"
done

python3 - "$work"/runs-500.txt "$work"/runs-5000.txt <<'PY'
import statistics, sys
print()
print("  Main thread's processor time per finished job (ms), medians of the runs' medians and 90th percentiles")
print("  %-6s %-9s %10s %10s" % ("files", "", "median", "p90"))
verdict = None
for path, files in zip(sys.argv[1:], (500, 5000)):
    rows = [dict(zip(l.split()[0::2], l.split()[1::2])) for l in open(path) if l.startswith("mode ")]
    for mode in ("headless", "window"):
        runs = [r for r in rows if r["mode"] == mode]
        median = statistics.median(float(r["median_ms"]) for r in runs)
        p90 = statistics.median(float(r["p90_ms"]) for r in runs)
        print("  %-6d %-9s %10.3f %10.3f" % (files, mode, median, p90))
        if files == 5000 and mode == "window":
            verdict = median
print()
print("  Main thread's processor time at moments of the run (ms), medians of the runs")
print("  %-6s %-9s %10s %10s %10s %12s" % ("files", "", "end", "start", "card", "card+frame"))
for path, files in zip(sys.argv[1:], (500, 5000)):
    rows = [dict(zip(l.split()[0::2], l.split()[1::2])) for l in open(path) if l.startswith("mode ")]
    for mode in ("headless", "window"):
        runs = [r for r in rows if r["mode"] == mode]
        m = lambda key: statistics.median(float(r[key]) for r in runs)
        card = ("%10.1f %12.1f" % (m("card_ms"), m("card_frame_ms"))) if mode == "window" else "%10s %12s" % ("-", "-")
        print("  %-6d %-9s %10.1f %10.1f %s" % (files, mode, m("end_ms"), m("start_ms"), card))
print()
print("  The same moments on the clock (ms; a busy machine inflates these), and the card's processor time")
print("  over the whole program, its QML loader's thread included; medians of the runs")
print("  %-6s %-9s %10s %10s %12s" % ("files", "", "end", "card", "card, all"))
for path, files in zip(sys.argv[1:], (500, 5000)):
    rows = [dict(zip(l.split()[0::2], l.split()[1::2])) for l in open(path) if l.startswith("mode ")]
    for mode in ("headless", "window"):
        runs = [r for r in rows if r["mode"] == mode]
        m = lambda key: statistics.median(float(r[key]) for r in runs)
        card = ("%10.1f %12.1f" % (m("card_wall_ms"), m("card_process_ms"))) if mode == "window" else "%10s %12s" % ("-", "-")
        print("  %-6d %-9s %10.1f %s" % (files, mode, m("end_wall_ms"), card))
print("Goal: a finished job under 1 ms with the window at 5000 files: %s (%.3f ms)" % ("met" if verdict < 1 else "NOT met", verdict))
PY
