"""The floating result card as the X server holds it: where a compositing manager runs, a window with an
alpha channel and no shape, the card's shadow and smooth corners drawn in it; where none runs, an opaque
window cut to the card's rounded shape. The choice is made as the card shows, so a compositor started or
stopped between two runs changes it."""

import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import time
import unittest

from tamble_e2e import SessionTestCase, artifacts_dir, main, wait_for
from test_accessibility import colours_in, convert_out_of_sight, window_ids
from test_main_window import large_png, named_starting, put_files_on_clipboard

MAIN_TITLE = "Tamble"


class X11:
    """The few Xlib calls the checks need, on the session's display."""

    def __init__(self, display):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xext = ctypes.CDLL(ctypes.util.find_library("Xext"))
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XInternAtom.restype = ctypes.c_ulong
        self.xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.xlib.XGetSelectionOwner.restype = ctypes.c_ulong
        self.xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.xlib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open the display %s" % display)

    def close(self):
        self.xlib.XCloseDisplay(self.display)

    def compositor_runs(self):
        atom = self.xlib.XInternAtom(self.display, b"_NET_WM_CM_S0", 0)
        return self.xlib.XGetSelectionOwner(self.display, atom) != 0

    def bounding_shaped(self, window):
        """Whether the window's bounding shape is set (it is cut to a shape)."""
        shaped = ctypes.c_int()
        clip = ctypes.c_int()
        ints = [ctypes.c_int() for _ in range(4)]
        uints = [ctypes.c_uint() for _ in range(4)]
        self.xext.XShapeQueryExtents(ctypes.c_void_p(self.display), ctypes.c_ulong(window), ctypes.byref(shaped),
                                     ctypes.byref(ints[0]), ctypes.byref(ints[1]), ctypes.byref(uints[0]),
                                     ctypes.byref(uints[1]), ctypes.byref(clip), ctypes.byref(ints[2]),
                                     ctypes.byref(ints[3]), ctypes.byref(uints[2]), ctypes.byref(uints[3]))
        return bool(shaped.value)


def depth(session, wid):
    out = session.run(["xwininfo", "-id", str(wid)]).stdout.decode()
    return int(next(line.split(":")[1] for line in out.splitlines() if line.strip().startswith("Depth:")))


@unittest.skipUnless(shutil.which("xcompmgr"), "xcompmgr is not installed")
class ResultCardTest(SessionTestCase):

    def setUp(self):
        super().setUp()
        self.x11 = X11(self.session.env["DISPLAY"])
        self.addCleanup(self.x11.close)
        self.compositor = None
        self.addCleanup(self.stop_compositor)

    def start_compositor(self):
        # Shadows of its own off (no -c): the card's own shadow is what shows.
        self.compositor = subprocess.Popen(["xcompmgr"], env=self.session.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, start_new_session=True)
        wait_for(self.x11.compositor_runs, 60, "the compositor to take the screen")

    def stop_compositor(self):
        if self.compositor and self.compositor.poll() is None:
            os.killpg(self.compositor.pid, signal.SIGTERM)
            self.compositor.wait(10)
        self.compositor = None
        wait_for(lambda: not self.x11.compositor_runs(), 60, "the compositor to let the screen go")

    def card_after_a_run(self, appearance):
        """Runs three pictures with the main window minimised; answers the card's window id."""
        pictures = os.path.join(self.session.root, "Pictures-%d" % time.monotonic_ns())
        first = large_png(pictures, "photo-0.png")
        files = [first] + [large_png(pictures, "photo-%d.png" % i, like=first) for i in (1, 2)]
        app = self.start_app(cwd=pictures, defaults={"tamble.appearance": appearance})
        app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, files)
        app.key("ctrl+v")
        convert = wait_for(lambda: named_starting(app, "Convert 3", "push button"), what="Convert")
        main_ids = window_ids(self.session, app.pid)
        convert_out_of_sight(self.session, app, convert, main_ids[0].decode())
        wid = wait_for(lambda: next((w for w in window_ids(self.session, app.pid) if w not in main_ids), None),
                       60, "the result card")
        return app, int(wid)

    def test_the_card_is_translucent_under_a_compositor_and_cut_to_shape_without(self):
        for composited, appearance in ((True, "light"), (False, "light"), (True, "dark"), (False, "dark")):
            with self.subTest(composited=composited, appearance=appearance):
                if composited:
                    self.start_compositor()
                app, wid = self.card_after_a_run(appearance)
                if composited:
                    self.assertEqual(depth(self.session, wid), 32, "a window with an alpha channel")
                    self.assertFalse(self.x11.bounding_shaped(wid), "not cut: the shadow and the corners are drawn")
                else:
                    self.assertEqual(depth(self.session, wid), 24, "an opaque window")
                    self.assertTrue(self.x11.bounding_shaped(wid), "cut to the card's rounded shape")
                wait_for(lambda: colours_in(self.session, str(wid)) > 16, 60, "the card drawn")
                self.session.screenshot("result-card-%s-%s" % ("composited" if composited else "shaped", appearance))
                app.kill()
                if composited:
                    self.stop_compositor()


if __name__ == "__main__":
    main()
