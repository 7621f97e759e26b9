"""Time from starting `tamble convert` to its first job, as a user runs it: the first job makes the
run's output folder ("Tamble") in the dropped folder before anything else, which inotify reports.
Each turn starts a fresh process per folder, in alternating order, and ends it at that moment, with
the processor time it had used by then (all its threads), which the machine's load changes less.
Usage: first_job.py TAMBLE PRESET ROUNDS LABEL=FOLDER... ; prints one line per label (median, spread)
and, for two labels, the median of the per-turn differences of the first from the second."""

import ctypes
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time

IN_CREATE = 0x100
IN_ISDIR = 0x40000000
OUTPUT_FOLDER = b"Tamble"
libc = ctypes.CDLL(None, use_errno=True)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def until_first_job(tamble, preset, folder):
    shutil.rmtree(os.path.join(folder, "Tamble"), ignore_errors=True)
    watch = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    if watch < 0 or libc.inotify_add_watch(watch, os.fsencode(folder), IN_CREATE) < 0:
        raise SystemExit("inotify: %s" % os.strerror(ctypes.get_errno()))
    started = time.monotonic()
    process = subprocess.Popen([tamble, "convert", "--preset", preset, folder], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = started + 300
        while True:
            ready, _, _ = select.select([watch], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise SystemExit("%s: no job started within 300 s" % folder)
            data = os.read(watch, 65536)
            now = time.monotonic()
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                if mask & IN_ISDIR and name == OUTPUT_FOLDER:
                    return now - started, cpu_seconds(process.pid)
    finally:
        os.close(watch)
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
        shutil.rmtree(os.path.join(folder, "Tamble"), ignore_errors=True)


def main():
    tamble, preset, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    folders = [argument.split("=", 1) for argument in sys.argv[4:]]
    times = {label: [] for label, _ in folders}
    cpu = {label: [] for label, _ in folders}
    for turn in range(rounds + 1):  # the first turn warms the caches and is not counted
        order = folders if turn % 2 == 0 else list(reversed(folders))
        for label, folder in order:
            seconds, used = until_first_job(tamble, preset, folder)
            if turn:
                times[label].append(seconds)
                cpu[label].append(used)
    for label, values in times.items():
        print("  %-14s median %.2f s (%.2f-%.2f), processor time %.2f s, %d turns" % (
            label, statistics.median(values), min(values), max(values), statistics.median(cpu[label]), len(values)))
    if len(folders) == 2:
        (first, _), (second, _) = folders
        more = [a - b for a, b in zip(times[first], times[second])]
        print("  %s start %.2f s after %s (median of the turns; %.2f-%.2f), with %.2f s more processor time" % (
            first, statistics.median(more), second, min(more), max(more),
            statistics.median(cpu[first]) - statistics.median(cpu[second])))


if __name__ == "__main__":
    main()
