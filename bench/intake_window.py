"""Intake in the shown window, as a user meets it: the built program in an X session of its own (Xvfb,
openbox, a session bus), a folder put on the clipboard as a file manager copies it (text/uri-list) and
pasted with Ctrl+V, timed from the key to the first frame on the screen that shows "Convert N Files"
enabled: one pixel of the Convert button, read from the X server every 2 ms, from outside the program.
Each paste goes to a fresh program, started and left to come to rest before the paste; the cases take
turns, the first turn not counted. The first turn also gives the enabled button's colour, read once
the window has come to rest.

    intake_window.py TAMBLE ROUNDS DISPLAY LABEL=FOLDER...

Prints per case the median and spread of the wait and of the processor time the program spent from the
paste to that frame, and, for two cases, the median of the per-turn differences of the first from the
second, each with the load average."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from tamble_e2e import ScreenPixels, Session, wait_for  # noqa: E402

# The Convert button's place: this far from the window's right and bottom edges.
BUTTON_FROM_RIGHT, BUTTON_FROM_BOTTOM = 24, 28
# Channels closer than this read as one colour.
TOLERANCE = 6


class DisplaySession(Session):
    """The harness's session on a given display number, without the accessibility bus: a desktop
    turns the program's accessibility on only for an assistive tool."""

    def __init__(self, display):
        super().__init__()
        self.display = display

    def start(self):
        self.root = tempfile.mkdtemp(prefix="tamble-bench-")
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "DBUS_", "AT_SPI", "XDG_", "WAYLAND", "GNOME", "KDE", "DESKTOP"))}
        env.update({"XDG_RUNTIME_DIR": runtime, "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8", "LANGUAGE": "en",
                    "LC_ALL": "C.UTF-8", "DISPLAY": self.display,
                    "TAMBLE_PLUGIN_ROOT": os.path.join(self.root, "system")})
        self.env = env
        socket = "/tmp/.X11-unix/X%s" % self.display.lstrip(":")
        if os.path.exists(socket):
            raise SystemExit("display %s is taken" % self.display)
        xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "%dx%dx24" % (self.width, self.height),
                                 "-nolisten", "tcp", "-ac", "+extension", "RANDR"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(xvfb)
        wait_for(lambda: os.path.exists(socket) and self.run(["xdpyinfo"]).returncode == 0, 60, "the X server")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        self._start_window_manager()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_quiet(pid, seconds=1.5, timeout=120):
    """Until the program has used under 5 % of a processor for `seconds` on end."""
    quiet_since = time.monotonic()
    last = cpu_seconds(pid)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(0.25)
        now = cpu_seconds(pid)
        if now - last > 0.25 * 0.05:
            quiet_since = time.monotonic()
        last = now
        if time.monotonic() - quiet_since >= seconds:
            return
    raise SystemExit("the program did not come to rest")


def same(a, b):
    return a is not None and b is not None and all(abs(p - q) <= TOLERANCE for p, q in zip(a, b))


def button_colour(screen, window):
    """The window's size and the colour at the Convert button's place; none while it cannot be read."""
    size = screen.size(window)
    if not size or size[0] <= BUTTON_FROM_RIGHT or size[1] <= BUTTON_FROM_BOTTOM:
        return None
    colour = screen.colour(window, size[0] - BUTTON_FROM_RIGHT, size[1] - BUTTON_FROM_BOTTOM)
    return (size, colour) if colour else None


def paste_until_shown(session, screen, folder, enabled):
    """Pastes the folder into a fresh program; returns the seconds from the key to the first frame on
    the screen whose Convert button has the colour `enabled`, the processor time spent until then, and
    the window's size then. Without `enabled`, the colour is learnt: the button's once the window has
    come to rest, which is returned in place of the size."""
    # With the window's motion, as users have it: the window grows to its work size with its spring.
    app = session.start_app(cwd=folder, env={"QT_ACCESSIBILITY": "0", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "0",
                                             "TAMBLE_REDUCE_MOTION": "0"})
    try:
        window = int(wait_for(lambda: session.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid),
                                                   "--name", "^Tamble$"]).stdout.split(), 60, "the window")[0])
        session.xdotool("windowactivate", "--sync", str(window))
        wait_quiet(app.pid)
        before = button_colour(screen, window)
        uris = "file://%s\n" % folder
        subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-i"], env=session.env,
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL).communicate(uris.encode(), timeout=60)
        wait_for(lambda: session.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-o"]).stdout
                 == uris.encode(), what="the folder on the clipboard")
        used = cpu_seconds(app.pid)
        pasted = time.monotonic()
        session.key("ctrl+v")
        if enabled is None:
            wait_quiet(app.pid)
            rest = button_colour(screen, window)
            if not rest or (before and same(rest[1], before[1])):
                raise SystemExit("the window shows no Convert button once %s is taken in" % folder)
            return time.monotonic() - pasted, cpu_seconds(app.pid) - used, rest[1]
        deadline = pasted + 300
        while time.monotonic() < deadline:
            seen = button_colour(screen, window)
            if seen and same(seen[1], enabled):
                return time.monotonic() - pasted, cpu_seconds(app.pid) - used, seen[0]
            time.sleep(0.002)
        app.check_running()
        raise SystemExit("Convert was not shown enabled within 300 s of pasting %s" % folder)
    finally:
        app.kill()


def main():
    tamble, rounds, display = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    os.environ["TAMBLE_EXECUTABLE"] = tamble
    cases = []
    for argument in sys.argv[4:]:
        label, folder = argument.split("=", 1)
        cases.append((label, folder))
    waits = {label: [] for label, _ in cases}
    cpu = {label: [] for label, _ in cases}
    loads = []
    enabled = None
    with DisplaySession(display) as session:
        screen = ScreenPixels(display)
        try:
            for turn in range(rounds + 1):
                order = cases if turn % 2 == 0 else list(reversed(cases))
                for label, folder in order:
                    seconds, used, seen = paste_until_shown(session, screen, folder, enabled)
                    if enabled is None:
                        enabled = seen
                    elif turn:
                        waits[label].append(seconds)
                        cpu[label].append(used)
                loads.append(open("/proc/loadavg").read().split()[0])
        finally:
            screen.close()
    for label, values in waits.items():
        print("  %-14s median %.2f s (%.2f-%.2f), processor time %.2f s (%.2f-%.2f), %d turns" % (
            label, statistics.median(values), min(values), max(values), statistics.median(cpu[label]),
            min(cpu[label]), max(cpu[label]), len(values)))
    if len(cases) == 2:
        (first, _), (second, _) = cases
        more = [a - b for a, b in zip(waits[first], waits[second])]
        more_cpu = [a - b for a, b in zip(cpu[first], cpu[second])]
        print("  %s shown %.2f s after %s (median of the turns; %.2f-%.2f), with %.2f s more processor time "
              "(%.2f-%.2f)" % (first, statistics.median(more), second, min(more), max(more),
                               statistics.median(more_cpu), min(more_cpu), max(more_cpu)))
    print("  load average (1 min) after each turn: %s" % " ".join(loads))


if __name__ == "__main__":
    main()
