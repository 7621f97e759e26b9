"""The window's growth on a full-HD screen that a compositing manager draws (see test_motion.py): the
compositor shows the window from a picture of it that the X server makes anew at each of the
window's sizes, and each frame here is read from that picture. (A session of its own: this process
reads one session's accessibility tree.)"""

import os
import shutil
import signal
import subprocess
import unittest

from tamble_e2e import Session, SessionTestCase, main, wait_for
from test_motion import Growth
from test_result_card import X11


@unittest.skipUnless(shutil.which("xcompmgr"), "xcompmgr is not installed")
class GrowthUnderACompositor(Growth, SessionTestCase):

    # The compositor draws the screen a moment after the window changed: where the window stands
    # now, the screen may still show it where it stood.
    FRAMES_FROM = "window"
    compositor = None

    @classmethod
    def setUpClass(cls):
        cls.session = Session(1920, 1080)
        cls.session.start()
        try:
            # Shadows of its own off (no -c): nothing but the window shows where the window is.
            cls.compositor = subprocess.Popen(["xcompmgr"], env=cls.session.env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL, start_new_session=True)
            x11 = X11(cls.session.env["DISPLAY"])
            try:
                wait_for(x11.compositor_runs, what="the compositor to take the screen")
            finally:
                x11.close()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.compositor and cls.compositor.poll() is None:
            os.killpg(cls.compositor.pid, signal.SIGTERM)
            cls.compositor.wait(10)
        super().tearDownClass()


if __name__ == "__main__":
    main()
