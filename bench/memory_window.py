"""Resident memory of the real window through a large run, as a user drives it: the built program in an
X session (Xvfb, openbox, the session and accessibility buses of the end-to-end harness), files pasted
with Ctrl+V, Convert pressed, the run waited out, and the window left idle.

    memory_window.py skipped SETTLE COUNT FOLDER   COUNT small JPEGs that all end skipped ("already as
                                                   small as it gets"), then the queue cleared (Ctrl+Backspace)
    memory_window.py mixed SETTLE FILE...          the given files as one batch; the queue stays shown

Prints, in kB: the idle window at start (no file yet), with the batch shown and planned (before the
run), the peak during the run, at its end, and SETTLE seconds after it (after the clear for the skipped
batch); also the private and file-backed parts at start and settled, and the load average."""

import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from tamble_e2e import Session, wait_for  # noqa: E402
from test_main_window import put_files_on_clipboard  # noqa: E402

MAIN_TITLE = "Tamble"


def status_kb(pid, field="VmRSS"):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_quiet(pid, seconds=2.0, timeout=600):
    """Waits until the program has used under 3 % of a processor for `seconds` on end: the batch is
    taken in and planned, its thumbnails drawn, the run's teardown done."""
    tick = os.sysconf("SC_CLK_TCK")
    deadline = time.monotonic() + timeout
    quiet_since = time.monotonic()
    last = cpu_ticks(pid)
    while time.monotonic() < deadline:
        time.sleep(0.25)
        now = cpu_ticks(pid)
        if (now - last) / tick > 0.25 * 0.03:
            quiet_since = time.monotonic()
        last = now
        if time.monotonic() - quiet_since >= seconds:
            return
    raise AssertionError("the program did not come to rest")


def named_starting(app, prefix, role):
    return next((node for node in app.find_all(role=role) if (node.name or "").startswith(prefix)), None)


class PeakSampler:
    def __init__(self, pid):
        self.pid = pid
        self.peak = status_kb(pid)
        self.running = True
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while self.running:
            try:
                self.peak = max(self.peak, status_kb(self.pid))
            except OSError:
                return
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


def small_jpegs(folder, count):
    """`count` small, strongly compressed pictures: the image preset's JPEG of each is larger."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=160x120:rate=25", "-frames:v", str(count), "-q:v", "31",
                    os.path.join(folder, "small-%04d.jpg")], check=True)
    return sorted(os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".jpg"))


def measure(kind, settle, files, cwd):
    figures = {}
    with Session() as session:
        defaults = {"tamble.revealAfterConvert": "false"}
        app = session.start_app(cwd=cwd, defaults=defaults)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        wait_quiet(app.pid)
        figures["at_start"] = status_kb(app.pid)
        figures["at_start_anon"] = status_kb(app.pid, "RssAnon")
        figures["at_start_file"] = status_kb(app.pid, "RssFile")

        put_files_on_clipboard(session, files)
        app.key("ctrl+v")
        count = len(files)
        convert = wait_for(lambda: named_starting(app, "Convert", "push button"), 300, "the Convert button")
        wait_quiet(app.pid, 3)
        figures["before"] = status_kb(app.pid)
        convert = named_starting(app, "Convert", "push button")
        print("%s: %s" % (kind, convert.name), file=sys.stderr)
        # For attaching a profiler by hand before the run: waits until the named file exists.
        flag = os.environ.get("MEMORY_WAIT_FOR_FILE")
        if flag:
            print("waiting for %s; pid %d" % (flag, app.pid), file=sys.stderr, flush=True)
            wait_for(lambda: os.path.exists(flag), 600, flag)

        sampler = PeakSampler(app.pid)
        started = time.monotonic()
        app.press(convert)
        wait_for(lambda: app.find_all(name="Done", role="push button", within=window), 1200, "the run's end",
                 interval=0.5)
        figures["seconds"] = time.monotonic() - started
        figures["ended"] = status_kb(app.pid)
        if kind == "skipped":
            app.focus(MAIN_TITLE)
            app.key("ctrl+BackSpace")
            wait_for(lambda: not named_starting(app, "Convert", "push button"), 60, "the queue to clear")
        time.sleep(settle)
        figures["peak"] = sampler.stop()
        figures["settled"] = status_kb(app.pid)
        figures["settled_anon"] = status_kb(app.pid, "RssAnon")
        figures["settled_file"] = status_kb(app.pid, "RssFile")
        figures["files"] = count
        figures["load"] = open("/proc/loadavg").read().split()[0]
        app.screenshot("memory-%s-settled" % kind)
        app.focus(MAIN_TITLE)
        app.key("ctrl+q")
        app.wait_exit(30)
    for key, value in figures.items():
        print(key, value)


def main():
    kind, settle = sys.argv[1], int(sys.argv[2])
    if kind == "skipped":
        count, folder = int(sys.argv[3]), sys.argv[4]
        measure(kind, settle, small_jpegs(folder, count), folder)
    else:
        files = sys.argv[3:]
        measure(kind, settle, files, os.path.dirname(files[0]))


if __name__ == "__main__":
    main()
