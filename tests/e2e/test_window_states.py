"""A window the user maximised or put in full screen stays so while the queue gains or loses its work,
with the motion on: the size the queue asks for waits, and the window takes it once the user brings it
back to normal (the title bar's double-click, the window manager's own command)."""

import ctypes
import ctypes.util
import os
import shutil
import time

from tamble_e2e import Session, SessionTestCase, main, wait_for
from test_main_window import put_files_on_clipboard
from test_placement import frame, window_id

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
MAIN_TITLE = "Tamble"
COMPACT = (480, 696)


class _ClientMessage(ctypes.Structure):
    # XClientMessageEvent, padded to the size of an XEvent.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def change_state(session, wid, add, state):
    """Asks the window manager to add or remove a _NET_WM_STATE of the window, as a pager or the
    window manager's own menu does."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(session.env["DISPLAY"].encode())
    try:
        event = _ClientMessage(type=33, send_event=1, display=display, window=int(wid, 0), format=32,
                               message_type=xlib.XInternAtom(display, b"_NET_WM_STATE", 0))
        event.data[0] = 1 if add else 0
        event.data[1] = xlib.XInternAtom(display, state.encode(), 0)
        event.data[3] = 2  # asked by the user's own tool
        # SubstructureRedirect | SubstructureNotify
        xlib.XSendEvent(display, xlib.XDefaultRootWindow(display), 0, (1 << 20) | (1 << 19), ctypes.byref(event))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


def states(session, wid):
    return session.run(["xprop", "-id", wid, "_NET_WM_STATE"]).stdout.decode()


def size(session, wid):
    info = dict(line.strip().split(":", 1) for line in session.run(["xwininfo", "-id", wid]).stdout.decode()
                .splitlines() if ":" in line)
    return int(info["Width"]), int(info["Height"])


def at_rest(session, wid):
    """The window's size once it has stayed the same for longer than the queue's motion lasts."""
    def settled():
        first = size(session, wid)
        time.sleep(0.8)
        return first if size(session, wid) == first else None
    return wait_for(settled, what="the window to come to rest")


def double_click_title(session, wid):
    """The user's double-click on the title bar, which maximises the window or brings it back."""
    (x, y, width, _), title = frame(session, wid)
    session.xdotool("mousemove", x + width // 2, y + title // 2)
    session.xdotool("click", "--repeat", "2", "--delay", "80", "1")


class WindowStates:
    """The checks, for a session of one screen size (the subclasses)."""

    WIDTH = HEIGHT = 0

    @classmethod
    def setUpClass(cls):
        cls.session = Session(cls.WIDTH, cls.HEIGHT)
        cls.session.start()

    def photos(self, name):
        folder = os.path.join(self.session.root, name)
        os.makedirs(folder)
        paths = []
        for photo in ("a.jpg", "b.jpg"):
            paths.append(os.path.join(folder, photo))
            shutil.copy(os.path.join(FIXTURES, "images", "orientation6_gps.jpg"), paths[-1])
        return paths

    def check_state_held(self, state, queue_grows, grown=None):
        app = self.start_app(env={"TAMBLE_REDUCE_MOTION": "0"})
        try:
            return self.check_window(app, state, queue_grows, grown)
        finally:
            app.kill()

    def check_window(self, app, state, queue_grows, grown):
        """Answers the size the window grew to for the queue before the user filled the screen with
        it (when the queue shrinks); `grown` is that size, for a queue that grows."""
        window = app.window(MAIN_TITLE)
        wid = window_id(app, MAIN_TITLE)
        app.focus(MAIN_TITLE)
        photos = self.photos("photos-%s-%s" % (state, queue_grows))
        if not queue_grows:
            put_files_on_clipboard(self.session, photos)
            app.key("ctrl+v")
            app.find(name="Convert 2 Files", role="push button", within=window)
        normal = at_rest(self.session, wid)

        # Maximised by the title bar's double-click, full screen by the window manager's command.
        if state == "_NET_WM_STATE_FULLSCREEN":
            change_state(self.session, wid, True, state)
        else:
            double_click_title(self.session, wid)
        wait_for(lambda: state in states(self.session, wid), what="the window in %s" % state)
        filled = at_rest(self.session, wid)
        self.assertGreater(filled[0], COMPACT[0], "the window fills the screen")

        app.focus(MAIN_TITLE)
        if queue_grows:
            put_files_on_clipboard(self.session, photos)
            app.key("ctrl+v")
            app.find(name="Convert 2 Files", role="push button", within=window)
        else:
            app.press(app.find(name="Edit", role="menu item"))
            app.press(app.find(name="Clear Queue", role="menu item"))
            app.find(name="Drop files or folders here", role="push button", within=window)
        self.assertEqual(at_rest(self.session, wid), filled, "the window keeps the screen's size")
        self.assertIn(state, states(self.session, wid), "the window keeps its state")

        # Back to normal: the size the queue asked for meanwhile.
        if state == "_NET_WM_STATE_FULLSCREEN":
            change_state(self.session, wid, False, state)
        else:
            double_click_title(self.session, wid)
        wait_for(lambda: state not in states(self.session, wid), what="the window back to normal")
        back = at_rest(self.session, wid)
        if queue_grows:
            self.assertEqual(back, grown, "the window grew for the queue once back, as one never maximised")
        else:
            self.assertEqual(back, COMPACT, "the window shrank to the drop screen once back")
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED", states(self.session, wid))
        if not queue_grows:
            # The size the user gave the window is kept for the queue's next work, not the screen's.
            app.focus(MAIN_TITLE)
            app.key("ctrl+v")
            app.find(name="Convert 2 Files", role="push button", within=window)
            self.assertEqual(at_rest(self.session, wid), normal, "the window grew to the work size it had")
        return normal

    def test_the_queue_waits_for_a_window_the_user_filled_the_screen_with(self):
        grown = None
        for state in ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_FULLSCREEN"):
            # The queue that shrinks starts from a window grown for it, as one never maximised grows.
            for queue_grows in (False, True):
                with self.subTest(state=state, queue_grows=queue_grows):
                    if not queue_grows:
                        grown = self.check_state_held(state, queue_grows)
                        self.assertGreater(grown[0], COMPACT[0], "the window grew for the queue")
                    elif grown:
                        self.check_state_held(state, queue_grows, grown)


class WindowStatesTest(WindowStates, SessionTestCase):
    # A small laptop's screen, which the queue's work size fills: the window manager's normal
    # geometry, not the screen's, is what the window comes back from.
    WIDTH, HEIGHT = 1366, 768


if __name__ == "__main__":
    main()
