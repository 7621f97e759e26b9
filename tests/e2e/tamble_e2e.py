"""Drives the real program in a real X session, as a user does.

A `Session` starts a private X server (Xvfb), a window manager (openbox), a session bus and, on demand
through it, the accessibility bus. An `App` is one run of the program in that session with a home of
its own. Controls are found through the accessibility tree (what a screen reader sees), pressed through
it or clicked with xdotool, and keys are typed with xdotool.

    with Session() as session:
        app = session.start_app()
        app.wait_for_window("Tamble")
        app.press(app.find(name="Drop files or folders here", role="push button"))
        app.key("ctrl+q")
        app.wait_exit()
"""

import ctypes
import ctypes.util
import glob
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# Generous: a loaded machine may take many seconds to start the program or draw a window.
DEFAULT_TIMEOUT = 60.0
# The program's user defaults live in this INI file below the configuration folder.
DEFAULTS_FILE = os.path.join("larkmoor", "tamble.conf")


def executable():
    path = os.environ.get("TAMBLE_EXECUTABLE")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("TAMBLE_EXECUTABLE must name the built program (got %r)" % path)
    return path


def artifacts_dir():
    path = os.environ.get("TAMBLE_E2E_ARTIFACTS") or os.path.join(tempfile.gettempdir(), "tamble-e2e")
    os.makedirs(path, exist_ok=True)
    return path


# What Qt prints when a QML module or plug-in the program asks for is missing or cannot be loaded.
LOAD_FAILURES = ("is not installed", "Cannot load library", "module \"", "failed to load component",
                 "Could not load the Qt platform plugin")


class ProgramEnded(AssertionError):
    """The program is gone while a test still waits on it."""


def wait_for(condition, timeout=DEFAULT_TIMEOUT, what="condition", interval=0.1):
    """Polls `condition` until it returns something true, which is returned; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except ProgramEnded:
            raise
        except Exception as error:  # the tree changes under us while windows come and go
            last_error = error
        if time.monotonic() > deadline:
            detail = " (last error: %r)" % (last_error,) if last_error else ""
            raise AssertionError("timed out after %.0f s waiting for %s%s" % (timeout, what, detail))
        time.sleep(interval)


class Session:
    """An X server with a window manager, a session bus and the accessibility bus."""

    def __init__(self, width=1600, height=1000):
        self.width = width
        self.height = height
        self.processes = []
        self.root = None
        self.env = None
        self.apps = []     # running, or not yet ended by the harness
        self.started = []  # every program started in this session

    # -- life cycle ---------------------------------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.root = tempfile.mkdtemp(prefix="tamble-e2e-")
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "DBUS_", "AT_SPI", "XDG_", "WAYLAND", "GNOME", "KDE", "DESKTOP"))}
        env.pop("DISPLAY", None)
        env.update({"XDG_RUNTIME_DIR": runtime, "NO_AT_BRIDGE": "0", "LANG": "C.UTF-8", "LANGUAGE": "en",
                    "LC_ALL": "C.UTF-8",
                    # The file managers' plug-ins are looked for under an empty root of the session's,
                    # not where the machine may have installed them.
                    "TAMBLE_PLUGIN_ROOT": os.path.join(self.root, "system")})
        self.env = env

        # Xvfb picks a free display and writes its number to the pipe.
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp", "-ac",
                                 "+extension", "RANDR", "+extension", "RECORD"],
                                pass_fds=(write_fd,), env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(xvfb)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        env["DISPLAY"] = ":" + number.decode()

        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        self.processes.append(bus)
        address = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        if not address:
            raise RuntimeError("the session bus did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = address

        self._start_window_manager()

        # The accessibility bus, through the session bus as the desktop would start it.
        wait_for(lambda: self.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                   "/org/a11y/bus", "org.a11y.Bus.GetAddress"]).returncode == 0,
                 what="the accessibility bus")

        # This process reads the accessibility tree of the same session.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = env[key]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    def _start_window_manager(self, tries=3):
        # On a loaded machine the window manager now and then never takes the screen (seen when
        # several sessions start at once); it is started again rather than failing the whole test.
        for attempt in range(1, tries + 1):
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
            self.processes.append(wm)
            try:
                wait_for(lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(["xprop", "-root"]).stdout,
                         timeout=20 if attempt < tries else 60, what="the window manager")
                return
            except AssertionError:
                if attempt == tries:
                    raise
                self.processes.remove(wm)
                try:
                    os.killpg(wm.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                wm.wait()

    def stop(self):
        for app in list(self.apps):
            app.kill()
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        self.processes.clear()
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    # -- helpers -------------------------------------------------------------------------------------

    def run(self, argv, **kwargs):
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=60, **kwargs)

    def xdotool(self, *args):
        result = self.run(["xdotool", *map(str, args)])
        if result.returncode != 0:
            raise RuntimeError("xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr.decode()))
        return result.stdout.decode()

    def key(self, *keys):
        """Types key chords (xdotool names: "ctrl+q", "Return", "Tab") into the focused window."""
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", "20", text)

    def click_at(self, x, y, button=1):
        x, y = int(x), int(y)
        # A synchronous move to where the pointer already is waits for a motion that never comes (xdotool
        # gives up after some 15 s), as when a second button shows up where the last one was pressed.
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", button)

    def pointer(self):
        """Where the pointer is, as (x, y) on the screen."""
        fields = dict(line.split("=", 1) for line in self.xdotool("getmouselocation", "--shell").split())
        return int(fields["X"]), int(fields["Y"])

    def screenshot(self, name):
        """The whole screen as a PNG in the artifacts folder; returns its path."""
        path = os.path.join(artifacts_dir(), name if name.endswith(".png") else name + ".png")
        result = self.run(["import", "-window", "root", path])
        if result.returncode != 0:
            raise RuntimeError("screenshot failed: %s" % result.stderr.decode())
        return path

    def record_titles(self):
        """Starts recording the titles given to windows from now on (see `TitleRecord`)."""
        return TitleRecord(self.env["DISPLAY"])

    def record_server_grabs(self):
        """Starts recording the clients' holds on the whole server from now on (see `ServerGrabs`)."""
        return ServerGrabs(self.env["DISPLAY"])

    def new_home(self, name="home", onboarded=True, defaults=None):
        """A fresh home with its XDG folders; `onboarded` marks onboarding completed in the defaults."""
        home = tempfile.mkdtemp(prefix=name + "-", dir=self.root)
        for sub in (".config", ".local/share", ".cache", "Desktop"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        # The single-instance socket lives here: one per home, as one per user on a desktop.
        os.makedirs(os.path.join(home, ".runtime"), mode=0o700, exist_ok=True)
        values = {
            # Nothing leaves the machine: the maker's service points at a closed local port.
            "larkmoorkit.backendBaseURL": "http://127.0.0.1:9",
            # A file manager opened after each run would take the focus and the keys from the program
            # under test; a test that wants it turns it back on.
            "tamble.revealAfterConvert": "false",
        }
        if onboarded:
            values["tamble.onboardingCompleted"] = "true"
        values.update(defaults or {})
        path = os.path.join(home, ".config", DEFAULTS_FILE)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write("[General]\n")
            for key, value in values.items():
                out.write("%s=%s\n" % (key, value))
        return home

    def start_app(self, args=(), home=None, onboarded=True, defaults=None, env=None, cwd=None):
        """Starts the program with a home of its own (a new one unless given), in `cwd` (the home
        unless given)."""
        home = home or self.new_home(onboarded=onboarded, defaults=defaults)
        app = App(self, home, list(args), env or {}, cwd or home)
        self.apps.append(app)
        self.started.append(app)
        return app


class ScreenPixels:
    """What the X server shows of a window, read a pixel at a time (a window's size and one pixel take
    a moment, where a screenshot takes many)."""

    _IGNORE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, error: 0)

    def __init__(self, display):
        self._xlib = xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        xlib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        xlib.XGetImage.restype = ctypes.c_void_p
        xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        xlib.XGetPixel.restype = ctypes.c_ulong
        xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self._display = xlib.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError("no display %s" % display)
        # A window that changes meanwhile, or a rectangle that leaves the screen as a window moves, fails a
        # read, which answers none rather than ending the process.
        xlib.XSetErrorHandler(ctypes.cast(self._IGNORE, ctypes.c_void_p))
        self._root = xlib.XDefaultRootWindow(self._display)

    def close(self):
        self._xlib.XCloseDisplay(self._display)

    def size(self, window):
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not self._xlib.XGetGeometry(self._display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                       ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                                       ctypes.byref(depth)):
            return None
        return width.value, height.value

    def colours(self, x, y, width, height):
        """The colours of a rectangle of the whole screen, row by row, as (red, green, blue); none where
        it cannot be read."""
        image = self._xlib.XGetImage(self._display, self._root, x, y, width, height, ctypes.c_ulong(-1).value, 2)
        if not image:
            return []
        try:
            return [(lambda pixel: ((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255))(
                self._xlib.XGetPixel(image, column, row)) for row in range(height) for column in range(width)]
        finally:
            self._xlib.XDestroyImage(image)

    def colour(self, window, x, y):
        image = self._xlib.XGetImage(self._display, window, x, y, 1, 1, ctypes.c_ulong(-1).value, 2)  # ZPixmap
        if not image:
            return None
        pixel = self._xlib.XGetPixel(image, 0, 0)
        self._xlib.XDestroyImage(image)
        return (pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255


# The X record extension's records, as libXtst lays them out.
class _Range8(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ubyte), ("last", ctypes.c_ubyte)]


class _Range16(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ushort), ("last", ctypes.c_ushort)]


class _ExtRange(ctypes.Structure):
    _fields_ = [("ext_major", _Range8), ("ext_minor", _Range16)]


class _RecordRange(ctypes.Structure):
    _fields_ = [("core_requests", _Range8), ("core_replies", _Range8), ("ext_requests", _ExtRange),
                ("ext_replies", _ExtRange), ("delivered_events", _Range8), ("device_events", _Range8),
                ("errors", _Range8), ("client_started", ctypes.c_int), ("client_died", ctypes.c_int)]


class _Intercepted(ctypes.Structure):
    _fields_ = [("id_base", ctypes.c_ulong), ("server_time", ctypes.c_ulong), ("client_seq", ctypes.c_ulong),
                ("category", ctypes.c_int), ("client_swapped", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("data_len", ctypes.c_ulong)]


_INTERCEPT = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_Intercepted))


class RequestRecord:
    """The requests of one kind (a core request's opcode) that the session's clients send, in order, as
    the X server receives them: recorded on the server's side, so a request that changes something for
    a moment only, shorter than any look at the screen or the accessibility tree, is kept all the same.
    A subclass reads each request in `_received`. Use it as a context manager, or call stop()."""

    ALL_CLIENTS = 3
    FROM_CLIENT = 1
    START_OF_DATA = 4

    def __init__(self, display, opcode):
        self._opcode = opcode
        self._xlib = xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self._xtst = xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XFree.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XRecordAllocRange.restype = ctypes.POINTER(_RecordRange)
        xtst.XRecordCreateContext.restype = ctypes.c_ulong
        xtst.XRecordCreateContext.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong),
                                              ctypes.c_int, ctypes.POINTER(ctypes.POINTER(_RecordRange)),
                                              ctypes.c_int]
        xtst.XRecordEnableContext.argtypes = [ctypes.c_void_p, ctypes.c_ulong, _INTERCEPT, ctypes.c_void_p]
        xtst.XRecordDisableContext.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xtst.XRecordFreeContext.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xtst.XRecordFreeData.argtypes = [ctypes.POINTER(_Intercepted)]

        # One connection to steer the recording, one that the recorded requests come in on.
        self._control = xlib.XOpenDisplay(display.encode())
        self._data = xlib.XOpenDisplay(display.encode())
        if not self._control or not self._data:
            raise RuntimeError("cannot open the X display %s" % display)
        self._prepare(xlib, self._control)
        requests = xtst.XRecordAllocRange()
        requests.contents.core_requests.first = requests.contents.core_requests.last = opcode
        clients = ctypes.c_ulong(self.ALL_CLIENTS)
        self._context = xtst.XRecordCreateContext(self._control, 0, ctypes.byref(clients), 1,
                                                  ctypes.byref(requests), 1)
        xlib.XFree(requests)
        xlib.XSync(self._control, 0)
        if not self._context:
            raise RuntimeError("the X server does not record")

        self._lock = threading.Lock()
        self._started = threading.Event()
        self._callback = _INTERCEPT(self._intercepted)  # kept alive while the server calls it
        self._thread = threading.Thread(
            target=lambda: xtst.XRecordEnableContext(self._data, self._context, self._callback, None), daemon=True)
        self._thread.start()
        if not self._started.wait(DEFAULT_TIMEOUT):
            raise RuntimeError("the X server did not start recording")

    def _intercepted(self, closure, recorded):
        try:
            data = recorded.contents
            if data.category == self.START_OF_DATA:
                self._started.set()
            elif data.category == self.FROM_CLIENT and not data.client_swapped and data.data_len >= 1:
                request = ctypes.string_at(data.data, data.data_len * 4)
                if request[0] == self._opcode:
                    with self._lock:
                        self._received(data.id_base, request)
        finally:
            self._xtst.XRecordFreeData(recorded)

    def _prepare(self, xlib, connection):
        """Called on the steering connection before the recording starts."""

    def _received(self, client, request):
        """One request of the kind, from the client whose resource ids begin at `client`; called with the
        record's lock held."""
        raise NotImplementedError

    def stop(self):
        if self._thread is None:
            return
        self._xtst.XRecordDisableContext(self._control, self._context)
        self._xlib.XSync(self._control, 0)
        self._thread.join(DEFAULT_TIMEOUT)
        if self._thread.is_alive():
            # Still reading on its connection: closed under it, it would crash this process.
            raise RuntimeError("the X server did not end the recording")
        self._thread = None
        self._xtst.XRecordFreeContext(self._control, self._context)
        self._xlib.XCloseDisplay(self._data)
        self._xlib.XCloseDisplay(self._control)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class TitleRecord(RequestRecord):
    """Every title a client gives a window (its _NET_WM_NAME), in order, as the X server receives the
    requests, so a title that stands for a moment only is kept all the same."""

    CHANGE_PROPERTY = 18

    def __init__(self, display):
        self._titles = {}
        super().__init__(display, self.CHANGE_PROPERTY)

    def _prepare(self, xlib, connection):
        self._name_atom = xlib.XInternAtom(connection, b"_NET_WM_NAME", 0)

    def _received(self, client, request):
        if len(request) < 24:
            return
        # A request whose length field is 0 carries its length in the next four bytes.
        body = request[4:] if int.from_bytes(request[2:4], "little") else request[8:]
        window, atom = int.from_bytes(body[0:4], "little"), int.from_bytes(body[4:8], "little")
        size, count = body[12], int.from_bytes(body[16:20], "little")
        if atom == self._name_atom and size == 8:
            self._titles.setdefault(window, []).append(body[20:20 + count].decode("utf-8", "replace"))

    def titles(self):
        """{window id: [the titles it was given, in order]} so far."""
        with self._lock:
            return {window: list(titles) for window, titles in self._titles.items()}


class ServerGrabs(RequestRecord):
    """Every hold a client takes on the whole X server (a GrabServer request), counted by the client
    that took it. While one is held, the server serves that client alone: no other program draws or
    takes input."""

    GRAB_SERVER = 36

    def __init__(self, display):
        self._grabs = {}
        super().__init__(display, self.GRAB_SERVER)

    def _received(self, client, request):
        self._grabs[client] = self._grabs.get(client, 0) + 1

    def grabs(self):
        """{the client's first resource id: how many times it grabbed the server} so far."""
        with self._lock:
            return dict(self._grabs)


def client_of(display, resource):
    """The first resource id of the client that made `resource` (a window, a pixmap): what a
    `RequestRecord` names the client by."""
    xcb = ctypes.CDLL(ctypes.util.find_library("xcb"))
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
    xcb.xcb_get_setup.restype = ctypes.POINTER(ctypes.c_uint8)
    xcb.xcb_get_setup.argtypes = [ctypes.c_void_p]
    xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
    connection = xcb.xcb_connect(display.encode(), None)
    try:
        if xcb.xcb_connection_has_error(connection):
            raise RuntimeError("cannot open the X display %s" % display)
        # The connection's setup: the resource id mask, the same for every client, at byte 16.
        mask = int.from_bytes(bytes(xcb.xcb_get_setup(connection)[16:20]), "little")
    finally:
        xcb.xcb_disconnect(connection)
    return resource & ~mask


class App:
    """One run of the program in a session."""

    def __init__(self, session, home, args, extra_env, cwd):
        self.session = session
        self.home = home
        env = dict(session.env)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(home, ".runtime"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        env.update(extra_env)
        self.env = env
        self.log_path = os.path.join(home, "tamble.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([executable(), *args], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        cwd=cwd, start_new_session=True)
        self.pid = self.process.pid
        self._app = None

    # -- the process ----------------------------------------------------------------------------------

    def running(self):
        return self.process.poll() is None

    def check_running(self):
        if not self.running():
            raise ProgramEnded("the program ended (status %s):\n%s%s"
                               % (self.process.returncode, self.output(), self.crash_reports()))

    def crash_reports(self):
        """The crash reports the program left in its home, to tell why it ended by a signal."""
        kit = os.path.join(self.env["XDG_DATA_HOME"], "com.larkmoor.tamble", "larkmoor-kit")
        texts = []
        for folder in ("crashes-staging", "crashes"):
            for path in sorted(glob.glob(os.path.join(kit, folder, "*"))):
                with open(path, "rb") as report:
                    text = report.read(1 << 20).decode(errors="replace")
                texts.append("\n-- crash report %s --\n%s" % (path, crash_summary(text)))
        return "".join(texts)

    def load_failures(self):
        """Lines of the program's output that say a QML module or plug-in could not be loaded."""
        return [line for line in self.output().splitlines() if any(mark in line for mark in LOAD_FAILURES)]

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the program to end; returns its exit status (negative: the signal that ended it)."""
        try:
            status = self.process.wait(timeout)
            if status < 0:
                # The test's assertion names the status only: where it crashed goes to the log.
                sys.stderr.write("the program ended by signal %d:\n%s%s\n" % (-status, self.output()[-4000:],
                                                                             self.crash_reports()))
            return status
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within %.0f s (cpu %.1f s)" % (timeout, self.cpu_seconds()))

    def cpu_seconds(self):
        """CPU time the program has used so far (user and system)."""
        try:
            with open("/proc/%d/stat" % self.pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, IndexError, ValueError):
            return 0.0

    def kill(self):
        if self.running():
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
        if self in self.session.apps:
            self.session.apps.remove(self)
        self.log.close()

    def output(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")

    # -- the accessibility tree -----------------------------------------------------------------------

    def accessible(self, timeout=DEFAULT_TIMEOUT):
        """The program's application object in the accessibility tree."""
        import pyatspi

        def lookup():
            self.check_running()
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                child = desktop.getChildAtIndex(index)
                try:
                    if child is not None and child.get_process_id() == self.pid:
                        return child
                except Exception:
                    continue
            return None

        if self._app is None:
            self._app = wait_for(lookup, timeout, "the program in the accessibility tree")
        return self._app

    def windows(self):
        app = self.accessible()
        return [app.getChildAtIndex(i) for i in range(app.childCount) if app.getChildAtIndex(i) is not None]

    def window(self, title, timeout=DEFAULT_TIMEOUT):
        """A top-level window of the program with this title (or a title starting with it) that is shown."""
        def lookup():
            self.check_running()
            for window in self.windows():
                name = window.name or ""
                if (name == title or name.startswith(title)) and is_showing(window):
                    return window
            return None
        return wait_for(lookup, timeout, "window %r" % title)

    def find(self, name=None, role=None, within=None, showing=True, timeout=DEFAULT_TIMEOUT):
        """The first accessible, depth first, with this name and role (either may be None)."""
        matches = lambda node: matches_node(node, name, role, showing)
        last_refresh = [time.monotonic()]

        def lookup():
            self.check_running()
            root = within or self.accessible()
            # What the tree remembers of a control it met while it was being built (its name, its
            # children) can stay behind: after a while without a match, read the subtree afresh.
            if time.monotonic() - last_refresh[0] > 3:
                last_refresh[0] = time.monotonic()
                try:
                    root.clear_cache()
                except Exception:
                    pass
            return find_in(root, matches)
        return wait_for(lookup, timeout, "%s %r" % (role or "accessible", name))

    def find_all(self, name=None, role=None, within=None, showing=True):
        found = []
        collect(within or self.accessible(), lambda node: matches_node(node, name, role, showing), found)
        return found

    def absent(self, name=None, role=None, within=None, timeout=DEFAULT_TIMEOUT):
        """Waits until no shown accessible has this name and role."""
        wait_for(lambda: not find_in(within or self.accessible(), lambda n: matches_node(n, name, role, True)),
                 timeout, "%s %r to go away" % (role or "accessible", name))

    def press(self, node):
        """Presses a control found in the tree with the pointer, in the middle of where the tree says
        it is (as a user does; it also proves the tree places it right)."""
        self.click(node)

    def do_action(self, node, name="Press"):
        """Performs a control's accessible action by name, as a screen reader does."""
        action = node.queryAction()
        for index in range(action.nActions):
            if action.getName(index).lower() == name.lower():
                action.doAction(index)
                return
        raise AssertionError("%s %r has no action %r" % (node.getRoleName(), node.name, name))

    def click(self, node, button=1):
        """Clicks the middle of a control with the pointer."""
        import pyatspi

        def geometry():
            try:
                return node.queryComponent()
            except NotImplementedError:
                # Now and then a control reached early is cached without its interfaces: ask again.
                node.clear_cache()
                return None
        component = wait_for(geometry, 60, "the place of %s %r" % (node.getRoleName(), node.name), interval=0.3)
        # A window just shown may still be placed or laid out: click where the control has come to rest.
        last = [None]

        def at_rest():
            box = component.getExtents(pyatspi.DESKTOP_COORDS)
            place = (box.x, box.y, box.width, box.height)
            settled = place == last[0]
            last[0] = place
            return box if settled else None
        extents = wait_for(at_rest, 60, "%s %r to come to rest" % (node.getRoleName(), node.name), interval=0.25)
        if extents.width <= 0 or extents.height <= 0:
            raise AssertionError("%s %r has no area on screen" % (node.getRoleName(), node.name))
        self.session.click_at(extents.x + extents.width / 2, extents.y + extents.height / 2, button)

    def focus(self, window_title=None):
        """Activates the program's window (the first one, or the one whose title starts with this)."""
        # The accessibility tree can report a window a moment before the X server has mapped it.
        def shown():
            ids = self.session.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.pid)]).stdout.split()
            for wid in ids:
                name = self.session.run(["xdotool", "getwindowname", wid]).stdout.decode().strip()
                if window_title is None or name.startswith(window_title):
                    return wid
            return None
        wid = wait_for(shown, DEFAULT_TIMEOUT, "a shown window of the program titled %r" % window_title, interval=0.25)
        self.session.xdotool("windowactivate", "--sync", wid.decode())

    def key(self, *keys):
        self.session.key(*keys)

    def type_text(self, text):
        self.session.type_text(text)

    def screenshot(self, name):
        return self.session.screenshot(name)


# -- the tree ----------------------------------------------------------------------------------------------

def crash_summary(text):
    """A crash report's signal and frames first, each of the program's own frames with its function
    and line where the build's symbols tell them: a log cut short still shows where it crashed. The
    loaded images follow by name only."""
    try:
        report = json.loads(text)
    except ValueError:
        return text[:8000]
    lines = ["signal %s, %s ms after start" % (report.get("signal", report.get("name")), report.get("appUptimeMs"))]
    for frame in report.get("frames", []):
        lines.append("  " + frame)
        place = re.match(r"(/[^(]+)\((?:[^)+]*)\+(0x[0-9a-f]+)\)", frame)
        if place and "/lib/x86_64-linux-gnu/" not in place.group(1) and shutil.which("addr2line"):
            found = subprocess.run(["addr2line", "-f", "-C", "-i", "-e", place.group(1), place.group(2)],
                                   capture_output=True, text=True)
            for where in found.stdout.splitlines():
                if where and where not in ("??", "??:0", "??:?"):
                    lines.append("      " + where[:300])
    images = [image.get("name", "?") for image in report.get("binaryImages", [])]
    lines.append("reason: %s" % report.get("reason", "")) if report.get("reason") else None
    lines.append("loaded: " + " ".join(images))
    return "\n".join(lines)


def is_showing(node):
    import pyatspi
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def matches_node(node, name, role, showing):
    if node is None:
        return False
    if role is not None and node.getRoleName() != role:
        return False
    if name is not None and (node.name or "") != name:
        return False
    return not showing or (is_showing(node) and has_area(node))


def has_area(node):
    """Whether the node has a place on screen yet (a control being laid out has none)."""
    import pyatspi
    try:
        component = node.queryComponent()
    except NotImplementedError:
        node.clear_cache()
        return False
    try:
        extents = component.getExtents(pyatspi.DESKTOP_COORDS)
        return extents.width > 0 and extents.height > 0
    except Exception:
        return False


def containers(node):
    """The roles of the nodes a node sits in, innermost first."""
    roles = []
    node = node.parent
    while node is not None:
        roles.append(node.getRoleName())
        node = node.parent
    return roles


def alert_button(app, name):
    """The shown push button of that name in an alert over a window (not the window's own button of
    the same name under it)."""
    return wait_for(lambda: next((node for node in app.find_all(name=name, role="push button")
                                  if {"alert", "dialog"} & set(containers(node))), None),
                    what="the alert's %r" % name)


def vanished(error):
    """Whether an error from the accessibility bus says the object is gone: the window changed while
    the tree was walked (rows replaced during a run, a control torn down)."""
    return "No such object path" in str(error) or "UnknownObject" in str(error)


def find_in(node, predicate):
    if node is None:
        return None
    try:
        if predicate(node):
            return node
        children = [node.getChildAtIndex(index) for index in range(node.childCount)]
    except Exception as error:
        if vanished(error):
            return None
        raise
    for child in children:
        found = find_in(child, predicate)
        if found is not None:
            return found
    return None


def collect(node, predicate, found):
    if node is None:
        return
    try:
        if predicate(node):
            found.append(node)
        children = [node.getChildAtIndex(index) for index in range(node.childCount)]
    except Exception as error:
        # A node gone while the tree is walked is no longer on screen: it is passed over.
        if vanished(error):
            return
        raise
    for child in children:
        collect(child, predicate, found)


def dump(node, depth=0, out=None):
    """The tree below `node` as indented "role 'name'" lines, for failure messages."""
    out = [] if out is None else out
    if node is None:
        return out
    out.append("%s%s %r%s" % ("  " * depth, node.getRoleName(), node.name, "" if is_showing(node) else " (hidden)"))
    for index in range(node.childCount):
        dump(node.getChildAtIndex(index), depth + 1, out)
    return "\n".join(out) if depth == 0 else out


def account_home():
    """The home folder of the account the tests run as, whatever HOME says."""
    return pwd.getpwuid(os.getuid()).pw_dir


def account_home_entries():
    """What the account's home folder holds that a test could have made there: its visible entries,
    and the program's own hidden ones (other programs of the machine keep theirs beside)."""
    try:
        names = os.listdir(account_home())
    except OSError:
        return set()
    return {name for name in names if not name.startswith(".") or "tamble" in name.lower()}


class SessionTestCase(unittest.TestCase):
    """One session for every test of a file; the programs a test starts are ended after it (those
    started in setUpClass live on), and a failing test leaves a screenshot and the programs' output in
    the artifacts folder."""

    session = None

    @classmethod
    def setUpClass(cls):
        cls.session = Session()
        cls.session.start()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def setUp(self):
        self.addCleanup(self._end_apps, len(self.session.started))
        self._account_home = account_home_entries()

    def _check_account_home(self):
        # The programs run with a home of their own; the account's home folder, where a file chooser
        # opens, is the user's and no test's to write in.
        left = sorted(account_home_entries() - self._account_home)
        self.assertEqual(left, [], "the test left these in the account's home folder %s" % account_home())

    def _end_apps(self, first):
        result = getattr(self._outcome, "result", None)
        recorded = (getattr(result, "failures", []) + getattr(result, "errors", [])) if result else []
        # Failures of subtests are recorded under the subtest, which names its test case.
        failed = any(getattr(test, "test_case", test) is self for test, _ in recorded)
        if failed or os.environ.get("TAMBLE_E2E_SCREENSHOTS"):
            try:
                self.session.screenshot(self.id().rsplit(".", 1)[-1])
            except Exception as error:
                print("no screenshot: %r" % error, file=sys.stderr)
        missing = []
        started = self.session.started[first:]
        # Programs the class keeps across its tests are checked after each of them.
        for app in started + [app for app in self.session.apps if app not in started]:
            if failed:
                print("--- program output (%s) ---\n%s" % (self.id(), app.output()), file=sys.stderr)
            missing += app.load_failures()
        for app in started:
            app.kill()
        self._check_account_home()
        # Whatever a test did, nothing the program loaded on the way may be missing.
        self.assertEqual(missing, [], "QML modules or plug-ins failed to load")

    def start_app(self, **kwargs):
        return self.session.start_app(**kwargs)


def main():
    # The accessibility bindings' own deprecation notices would drown the report.
    unittest.main(verbosity=2, warnings="ignore")
