#!/usr/bin/env bash
# The main window's file list over a queue of 5000 files against the same mix of 50 files: loose
# photos, PNGs and PDFs, a dropped folder of images and videos (two groups of one folder), a
# dropped folder of audio, and files that cannot be converted. Timed: building the list, and the
# main thread's cost of one finished job while the list shows the run (the queue's own share
# beside it). Goals: one finished job under 1 ms at 5000 rows, no longer growing with the queue;
# building 5000 rows under 100 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
driver="$build/bench/bench_list"
fixtures="$root/tests/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One file of the mix for each number: where it goes and which fixture it is.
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

for count in 50 5000; do
  make_queue "$work/q$count" $count
done

for count in 50 5000; do
  echo "-- $count files, 3 processes"
  for _ in 1 2 3; do
    "$driver" "$work/q$count"
  done | tee "$work/runs-$count.txt"
done

python3 - "$work/runs-50.txt" "$work/runs-5000.txt" <<'PY'
import statistics, sys
def figures(path):
    rows = [dict(zip(l.split()[0::2], l.split()[1::2])) for l in open(path) if l.startswith("rows ")]
    pick = lambda key: statistics.median(float(r[key]) for r in rows)
    return (int(rows[0]["rows"]), pick("build_ms"), pick("build_cpu_ms"), pick("finished_job_ms"),
            pick("finished_job_cpu_ms"), pick("queue_alone_ms"))
small, large = figures(sys.argv[1]), figures(sys.argv[2])
print()
print("  Medians; wall clock, and in brackets the main thread's processor time.")
print("  %-6s %22s %26s %18s" % ("rows", "build (ms)", "finished job (ms)", "queue alone (ms)"))
for rows, build, build_cpu, job, job_cpu, alone in (small, large):
    print("  %-6d %12.2f (%7.2f) %16.3f (%7.3f) %18.4f" % (rows, build, build_cpu, job, job_cpu, alone))
print("Goals: a finished job under 1 ms at %d rows: %s (%.1fx the cost at %d rows); building under 100 ms: %s"
      % (large[0], "met" if large[3] < 1 else "NOT met", large[3] / max(small[3], 1e-6), small[0],
         "met" if large[1] < 100 else "NOT met (wall clock)" if large[2] < 100 else "NOT met"))
PY
