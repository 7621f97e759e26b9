"""Time from starting a program to its first frame on screen: Tamble's window against a minimal Qt Quick
window, in alternating turns in one X session (Xvfb, openbox, a session bus), each turn a fresh process.
The probe (first_frame_probe.so, loaded with LD_PRELOAD into each) notes the first frame put on screen and
ends the process. Usage: start.py TAMBLE MINIMAL_WINDOW PROBE [ROUNDS]

The minimal window runs twice a turn: with Qt Quick's software renderer, which Tamble chooses where
the machine has no graphics processor (as in this session), the goal's peer, renderer for renderer;
and as Qt Quick draws it by default (GL), for comparison.

With START_FRAMES=FOLDER, the frame each program showed first (in the first measured turn) is kept
there as a PNG, so what was timed can be seen; START_ARGS adds arguments to Tamble's command line and
START_LANGUAGE sets its interface language, START_SCREEN (WIDTHxHEIGHT) the size of the screen."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from tamble_e2e import Session  # noqa: E402

WARM_UP = 2


def first_frame_ms(session, argv, home, probe, frame=None, extra_env=None):
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=session.root)
    os.chmod(runtime, 0o700)
    out = os.path.join(runtime, "first-frame")
    env = dict(session.env)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "QT_QPA_PLATFORM": "xcb",
        "LD_PRELOAD": probe,
        "START_PROBE_OUT": out,
    })
    env.update(extra_env or {})
    if frame:
        env["START_PROBE_FRAME"] = frame + ".ppm"
    started = time.monotonic_ns()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        process.wait(60)
    except subprocess.TimeoutExpired:
        pass
    finally:
        try:
            os.killpg(process.pid, 9)
        except ProcessLookupError:
            pass
        process.wait()
    try:
        with open(out) as f:
            shown, cpu = (int(field) for field in f.read().split())
    except (OSError, ValueError):
        raise SystemExit("%s showed no frame within 60 s" % argv[0])
    shutil.rmtree(runtime, ignore_errors=True)
    if frame and os.path.exists(frame + ".ppm"):
        with open(frame + ".png", "wb") as png:
            subprocess.run(["pnmtopng", frame + ".ppm"], stdout=png, stderr=subprocess.DEVNULL, check=False)
        os.remove(frame + ".ppm")
    return (shown - started) / 1e6, cpu / 1e6


def describe(name, values):
    return "%-22s median %6.0f ms  mean %6.0f  stdev %5.0f  min %6.0f  max %6.0f" % (
        name, statistics.median(values), statistics.mean(values),
        statistics.stdev(values) if len(values) > 1 else 0.0, min(values), max(values))


def main():
    tamble, minimal, probe = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    load_before = os.getloadavg()
    screen = [int(side) for side in os.environ.get("START_SCREEN", "1600x1000").split("x")]
    with Session(*screen) as session:
        language = os.environ.get("START_LANGUAGE")
        home = session.new_home(onboarded=True, defaults={"tamble.uiLanguage": language} if language else None)
        programs = {"Tamble": [tamble] + os.environ.get("START_ARGS", "").split(), "minimal Qt Quick": [minimal],
                    "minimal, software": [minimal]}
        extra_env = {"minimal, software": {"QT_QUICK_BACKEND": "software"}}
        frames = os.environ.get("START_FRAMES")
        if frames:
            os.makedirs(frames, exist_ok=True)
        times = {name: [] for name in programs}
        cpu = {name: [] for name in programs}
        ratios = []
        software_ratios = []
        for turn in range(WARM_UP + rounds):
            order = list(programs) if turn % 2 == 0 else list(reversed(programs))
            kept = {name: os.path.join(frames, name.split()[0].strip(",").lower() + ("-software" if name in extra_env else ""))
                    if frames and turn == WARM_UP else None for name in order}
            got = {name: first_frame_ms(session, programs[name], home, probe, kept[name], extra_env.get(name))
                   for name in order}
            if turn < WARM_UP:
                continue
            for name, (ms, cpu_ms) in got.items():
                times[name].append(ms)
                cpu[name].append(cpu_ms)
            ratios.append(got["Tamble"][0] / got["minimal Qt Quick"][0])
            software_ratios.append(got["Tamble"][0] / got["minimal, software"][0])
    load_after = os.getloadavg()
    print("Wall time from start to first frame, %d turns each, alternating (after %d warm-up turns)" % (rounds, WARM_UP))
    for name, values in times.items():
        print("  " + describe(name, values))
    print("  Tamble / minimal, software (the renderer Tamble uses here): %.2fx (medians; goal at most 1.2x), "
          "per turn median %.2fx, range %.2f-%.2fx" % (
              statistics.median(times["Tamble"]) / statistics.median(times["minimal, software"]),
              statistics.median(software_ratios), min(software_ratios), max(software_ratios)))
    print("  Tamble / minimal drawn by GL: %.2fx (medians), per turn median %.2fx, range %.2f-%.2fx" % (
        statistics.median(times["Tamble"]) / statistics.median(times["minimal Qt Quick"]),
        statistics.median(ratios), min(ratios), max(ratios)))
    print("CPU time of the process to its first frame")
    for name, values in cpu.items():
        print("  " + describe(name, values))
    print("  Tamble / minimal: %.2fx, Tamble / minimal, software: %.2fx (medians)" % (
        statistics.median(cpu["Tamble"]) / statistics.median(cpu["minimal Qt Quick"]),
        statistics.median(cpu["Tamble"]) / statistics.median(cpu["minimal, software"])))
    print("  load average: %.1f %.1f %.1f before, %.1f %.1f %.1f after" % (load_before + load_after))


if __name__ == "__main__":
    main()
