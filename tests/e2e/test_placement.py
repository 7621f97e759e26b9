"""Every window lies wholly on the screen, title bar included, on a small laptop screen (here) and a
full-HD one (test_placement_full_hd.py; one screen a file, as the accessibility tree is read from
one session per program): the main window as it opens, grows for work, shows the history and shrinks
again; the file chooser, the presets and the settings windows as they open (the presets window asks
for more than a small screen has)."""

import os
import shutil
import time

from tamble_e2e import Session, SessionTestCase, is_showing, main, wait_for
from test_main_window import put_files_on_clipboard

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
MAIN_TITLE = "Tamble"


def window_id(app, title):
    def lookup():
        ids = app.session.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid)]).stdout.split()
        for wid in ids:
            name = app.session.run(["xdotool", "getwindowname", wid]).stdout.decode().strip()
            if name == title or name.startswith(title + " "):
                return wid.decode()
        return None
    return wait_for(lookup, what="the X window titled %r" % title, interval=0.25)


def frame(session, wid):
    """The window's frame on the screen, title bar and borders included, as (x, y, width, height), and
    the title bar's height. (xdotool's window position counts the frame's offset twice; xwininfo's
    does not.)"""
    info = {}
    for line in session.run(["xwininfo", "-id", wid]).stdout.decode().splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    extents = session.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"]).stdout.decode()
    left = right = top = bottom = 0
    if "=" in extents:
        left, right, top, bottom = (int(v) for v in extents.split("=", 1)[1].split(","))
    x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    return (x - left, y - top, int(info["Width"]) + left + right, int(info["Height"]) + top + bottom), top


class Placement:
    """The checks, for a session of one screen size (the subclasses)."""

    WIDTH = HEIGHT = 0

    @classmethod
    def setUpClass(cls):
        cls.session = Session(cls.WIDTH, cls.HEIGHT)
        cls.session.start()

    def assert_on_screen(self, app, title, what):
        wid = window_id(app, title)

        def settled():
            # The window manager places and frames the window a moment after it is mapped.
            first = frame(self.session, wid)
            time.sleep(0.4)
            second = frame(self.session, wid)
            return second if first == second and second[1] > 0 else None
        (x, y, width, height), title_bar = wait_for(settled, timeout=60, what="%s to come to rest" % what)
        inside = x >= 0 and y >= 0 and x + width <= self.WIDTH and y + height <= self.HEIGHT
        if not inside:
            self.session.screenshot("placement-%dx%d-%s" % (self.WIDTH, self.HEIGHT, what.replace(" ", "-")))
        self.assertTrue(inside, "%s at %dx%d: frame %r (title bar %d) is not within the screen"
                        % (what, self.WIDTH, self.HEIGHT, (x, y, width, height), title_bar))
        return (x, y, width, height)

    def test_every_window_stays_on_the_screen_as_it_opens_grows_and_shrinks(self):
        pictures = os.path.join(self.session.root, "Pictures")
        os.makedirs(pictures, exist_ok=True)
        photos = []
        for name in ("a.jpg", "b.jpg"):
            photos.append(os.path.join(pictures, name))
            shutil.copy(os.path.join(FIXTURES, "intake", "photo.jpg"), photos[-1])

        app = self.start_app()
        app.window(MAIN_TITLE)
        compact = self.assert_on_screen(app, MAIN_TITLE, "main window opened")

        # Work grows the window to the remembered work size (by default larger than a small screen).
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, photos)
        app.key("ctrl+v")
        app.find(name="Convert 2 Files", role="push button")
        grown = self.assert_on_screen(app, MAIN_TITLE, "main window grown")
        self.assertGreater(grown[2], compact[2], "the window grew for the work")

        # An emptied queue shrinks it again.
        app.focus(MAIN_TITLE)
        app.key("ctrl+BackSpace")
        app.find(name="Drop files or folders here", role="push button")
        wait_for(lambda: frame(self.session, window_id(app, MAIN_TITLE))[0][2] < grown[2], timeout=60,
                 what="the window to shrink")
        self.assert_on_screen(app, MAIN_TITLE, "main window shrunk")

        # The history shows in the main window, which stays where it was.
        app.focus(MAIN_TITLE)
        app.key("ctrl+y")
        app.find(name="Back", role="push button")
        self.assert_on_screen(app, MAIN_TITLE, "main window with the history")
        app.key("Escape")
        app.absent(name="Back", role="push button")

        # The file chooser is a window of its own.
        app.focus(MAIN_TITLE)
        app.key("ctrl+o")
        app.window("Choose files to convert")
        self.assert_on_screen(app, "Choose files to convert", "file chooser opened")
        app.focus("Choose files to convert")
        app.key("Escape")
        app.absent(name="Choose files to convert", role="dialog")

        for title, key in (("Presets", "ctrl+shift+p"), ("Settings", "ctrl+comma")):
            app.focus(MAIN_TITLE)
            app.key(key)
            app.window(title)
            self.assert_on_screen(app, title, "%s window opened" % title.lower())
            app.focus(title)
            app.key("ctrl+w")
            wait_for(lambda: not any((w.name or "") == title and is_showing(w) for w in app.windows()),
                     what="the %s window to close" % title)


class SmallScreen(Placement, SessionTestCase):
    WIDTH, HEIGHT = 1366, 768


if __name__ == "__main__":
    main()
