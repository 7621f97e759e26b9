"""The windows as a desktop shows them: menus with their shortcuts, Ctrl+W on the secondary windows,
the program's icon on its windows, a minimised window left minimised while it converts what it was
handed and brought back by a second start, and what a second start hands over shown in the window."""

import os
import shutil

from tamble_e2e import SessionTestCase, main, wait_for
from test_main_window import put_files_on_clipboard, rows

MAIN_TITLE = "Tamble"


class WindowsTest(SessionTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.app = cls.session.start_app()
        cls.app.window(MAIN_TITLE)

    def setUp(self):
        super().setUp()
        # One program for every test of this file; a test that fails ends it for the others.
        if not self.app.running():
            self.skipTest("the program ended in an earlier test")

    def test_menus_show_the_shortcuts_of_their_commands(self):
        app = self.app
        app.press(app.find(name="File", role="menu item"))
        for command, shortcut in (("Add Files…", "Ctrl+O"), ("Settings…", "Ctrl+,"),
                                  ("Presets…", "Ctrl+Shift+P"), ("Quit Tamble", "Ctrl+Q")):
            with self.subTest(command):
                item = app.find(name=command, role="menu item")
                self.assertTrue(app.find_all(name=shortcut, role="label", within=item),
                                "%s shows %s" % (command, shortcut))
        app.key("Escape")
        app.absent(name="Quit Tamble", role="menu item")

    def test_a_screen_reader_reads_the_menu_bar_as_a_bar_of_menus(self):
        app = self.app
        bar = app.find(role="menu bar")
        titles = [bar.getChildAtIndex(i) for i in range(bar.childCount)]
        self.assertEqual([(node.getRoleName(), node.name) for node in titles],
                         [("menu item", "File"), ("menu item", "Edit"), ("menu item", "View"), ("menu item", "Help")])
        # The reader's press opens a title's menu, which reads as a popup menu.
        app.do_action(titles[0])
        item = app.find(name="Quit Tamble", role="menu item")
        self.assertEqual(item.parent.getRoleName(), "popup menu")
        app.key("Escape")
        app.absent(name="Quit Tamble", role="menu item")

    def test_f10_and_the_mnemonics_open_the_menus(self):
        app = self.app
        app.focus(MAIN_TITLE)
        app.key("F10")
        app.find(name="Add Files…", role="menu item")
        app.key("Escape")
        app.absent(name="Add Files…", role="menu item")
        for chord, item in (("alt+e", "Paste"), ("alt+v", "History"), ("alt+f", "Quit Tamble")):
            with self.subTest(chord):
                app.key(chord)
                app.find(name=item, role="menu item")
                app.key("Escape")
                app.absent(name=item, role="menu item")
        # After Escape one click opens a menu again, each time.
        for title, item in (("File", "Quit Tamble"), ("Edit", "Paste"), ("View", "History"), ("Edit", "Paste")):
            with self.subTest(title):
                app.press(app.find(name=title, role="menu item"))
                app.find(name=item, role="menu item", timeout=60)
                app.key("Escape")
                app.absent(name=item, role="menu item")

    def test_the_arrows_along_the_menu_bar_open_each_menu_ready_for_return(self):
        """F10 opens the first menu; Left and Right go on to the menu beside it, wrapping at the ends,
        with its first item highlighted, so that Return runs it at once."""
        app = self.app
        # The keyboard's walk: the pointer rests off the menu bar, where an earlier test's clicks on the
        # menus' titles left it (a title under the pointer takes over from the menu the keys opened).
        self.session.xdotool("mousemove", self.session.width - 1, self.session.height - 1)
        for keys, item, window in ((["F10", "Left"], "Tamble Help", "Settings"),
                                   (["F10", "Right", "Right", "Right", "Right", "Left"], "Tamble Help", "Settings"),
                                   (["F10", "Right", "Right"], "History", "History")):
            with self.subTest(" ".join(keys)):
                app.focus(MAIN_TITLE)
                for key in keys:
                    app.key(key)
                app.find(name=item, role="menu item")
                app.key("Return")
                app.absent(name=item, role="menu item")
                if window == "History":
                    # History opens inside the main window: its back button shows it.
                    app.find(name="Back", role="push button")
                    app.focus(MAIN_TITLE)
                    app.key("Escape")
                    app.absent(name="Back", role="push button")
                else:
                    app.window(window)
                    app.focus(window)
                    app.key("ctrl+w")
                    wait_for(lambda: not [w for w in app.windows() if (w.name or "") == window and is_shown(w)],
                             what="the %s window to close" % window)

    def test_ctrl_w_closes_the_secondary_windows_and_leaves_the_main_window(self):
        app = self.app
        for title, opening_key in (("Settings", "ctrl+comma"), ("Presets", "ctrl+shift+p")):
            with self.subTest(title):
                app.focus(MAIN_TITLE)
                app.key(opening_key)
                app.window(title)
                app.focus(title)
                app.key("ctrl+w")
                wait_for(lambda: not [w for w in app.windows() if (w.name or "") == title and is_shown(w)],
                         what="the %s window to close" % title)
                self.assertTrue(app.running())
                app.window(MAIN_TITLE, timeout=60)

    def test_the_main_window_carries_the_program_icon(self):
        # --all: this program's window with this title (without it, either condition would do).
        ids = self.session.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.app.pid),
                                "--name", "^%s$" % MAIN_TITLE]).stdout.split()
        self.assertTrue(ids)
        # The icon is looked up once the window is on screen, and given to it then.
        wait_for(lambda: "_NET_WM_ICON(CARDINAL)" in self.session.run(["xprop", "-id", ids[0], "_NET_WM_ICON"]).stdout.decode(),
                 what="the window to offer an icon to the window manager")

    def test_a_file_handed_to_a_minimised_empty_window_converts_out_of_sight_until_a_second_start(self):
        # "Open with Tamble" on a photo while the window, its queue empty, is minimised: the photo is
        # converted at once and the result card tells of it, while the window stays minimised though
        # its queue grew to hold the run. A second start without files then brings the window back,
        # grown to show the run.
        folder = os.path.join(self.session.root, "handed")
        os.makedirs(folder, exist_ok=True)
        photo = os.path.join(folder, "photo.jpg")
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "intake", "photo.jpg"),
                    photo)
        app = self.session.start_app(cwd=folder)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        wid = main_window_of(self.session, app)
        compact = width_of(self.session, wid)
        minimise(self.session, wid)

        second = self.session.start_app(args=[photo], home=app.home, cwd=folder)
        self.assertEqual(second.wait_exit(30), 0, second.output())
        wait_for(lambda: self.session.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)]).stdout.split(),
                 60, "the result card")
        self.assertEqual(window_state(self.session, wid), "Iconic", "the window stays minimised")

        second = self.session.start_app(home=app.home, cwd=folder)
        self.assertEqual(second.wait_exit(30), 0, second.output())
        wait_for(lambda: window_state(self.session, wid) == "Normal", 60, "the window to come back")
        wait_for(lambda: self.session.run(["xdotool", "getactivewindow"]).stdout.decode().strip()
                 == str(int(wid, 0)), 10, "the window to be active")
        wait_for(lambda: width_of(self.session, wid) > compact, 60, "the window grown to hold the queue")
        wait_for(lambda: rows(app, window, "photo.jpg"), what="the converted file's row")

    def test_a_file_handed_to_a_minimised_window_with_files_queued_brings_it_forward(self):
        # What "Open with Tamble" in a file manager does while the queue holds files: the file joins
        # them, and the window comes forward to show it.
        folder = os.path.join(self.session.root, "queued")
        os.makedirs(folder, exist_ok=True)
        fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "intake", "photo.jpg")
        first, handed = os.path.join(folder, "first.jpg"), os.path.join(folder, "handed.jpg")
        for path in (first, handed):
            shutil.copy(fixture, path)
        app = self.session.start_app(cwd=folder)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, [first])
        app.key("ctrl+v")
        wait_for(lambda: rows(app, window, "first.jpg"), what="the queued file's row")
        wid = main_window_of(self.session, app)
        minimise(self.session, wid)

        second = self.session.start_app(args=[handed], home=app.home, cwd=folder)
        self.assertEqual(second.wait_exit(30), 0, second.output())
        wait_for(lambda: window_state(self.session, wid) == "Normal", 60, "the window to come back")
        wait_for(lambda: self.session.run(["xdotool", "getactivewindow"]).stdout.decode().strip()
                 == str(int(wid, 0)), 20, "the window to be active")
        wait_for(lambda: rows(app, window, "handed.jpg"), what="the handed file's row")
        self.assertTrue(rows(app, window, "first.jpg"), "the queued file stays")

    def test_every_path_handed_to_the_running_window_shows_as_a_row(self):
        # `tamble PATH...` from a shell in another folder while the window runs: a name with a colon
        # is a file, not an address; after "--" a name may start with "-"; a missing file or folder
        # is a row that says it is not there (as a first word it would be taken for a mistyped
        # command, so it follows "--"). The window shows its drop screen first, then a queue.
        here = os.path.join(self.session.root, "paths ü")
        os.makedirs(here, exist_ok=True)
        fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "intake", "photo.jpg")
        shutil.copy(fixture, os.path.join(here, "photo:1.jpg"))
        app = self.session.start_app(defaults={"tamble.showWindowOnDrop": "true"})
        window = app.window(MAIN_TITLE)
        gone = "The file or folder is no longer available"
        for args, expected in ((["--", "Notes: draft.pdf"], {"Notes: draft.pdf": gone}),
                               (["photo:1.jpg", "--", "-dash.jpg", "no such folder"],
                                {"photo:1.jpg": None, "-dash.jpg": gone, "no such folder": gone})):
            with self.subTest(args=args):
                second = self.session.start_app(args=args, home=app.home, cwd=here)
                self.assertEqual(second.wait_exit(30), 0, second.output())
                for name, reason in expected.items():
                    shown = wait_for(lambda: rows(app, window, name), what="the row of %s" % name)
                    if reason:
                        self.assertIn(reason, shown[0].name)
                    else:
                        self.assertNotIn(gone, shown[0].name)

    def test_files_and_folders_handed_to_the_running_window_come_into_view(self):
        # A queue longer than the list shows, then five folders at once, each scanned in turn: the
        # folder bar, which shows three, scrolls to the last of them, and the list to its rows.
        root = os.path.join(self.session.root, "into view")
        fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "intake", "photo.jpg")
        queued = os.path.join(root, "queued")
        os.makedirs(queued)
        for i in range(14):
            shutil.copy(fixture, os.path.join(queued, "a%02d.jpg" % i))
        folders = ["folder %d" % n for n in range(1, 6)]
        for n, folder in enumerate(folders, 1):
            os.makedirs(os.path.join(root, folder))
            for i in range(2):
                shutil.copy(fixture, os.path.join(root, folder, "z%d-%d.jpg" % (n, i)))
        app = self.session.start_app(defaults={"tamble.showWindowOnDrop": "true"})
        window = app.window(MAIN_TITLE)
        second = self.session.start_app(args=[queued], home=app.home, cwd=root)
        self.assertEqual(second.wait_exit(30), 0, second.output())
        wait_for(lambda: rows(app, window, "a00.jpg"), what="the queued files' rows")

        second = self.session.start_app(args=folders, home=app.home, cwd=root)
        self.assertEqual(second.wait_exit(30), 0, second.output())
        bar = app.find(name="Include subfolders", role="list", within=window)
        wait_for(lambda: [node for node in app.find_all(role="list item", within=bar)
                          if "/folder 5, " in (node.name or "") and within(node, bar)],
                 what="the last folder's row in view in the folder bar")
        queue = app.find(name=MAIN_TITLE, role="list", within=window)
        wait_for(lambda: [node for node in rows(app, window, "z5-0.jpg") if within(node, queue)],
                 what="the last folder's first row in view in the list")


def main_window_of(session, app):
    """The X id of the program's main window: --all, the window of this program with this title
    (without it, either would do)."""
    return session.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid), "--name",
                        "^%s$" % MAIN_TITLE]).stdout.split()[0].decode()


def minimise(session, wid):
    session.xdotool("windowminimize", wid)
    wait_for(lambda: window_state(session, wid) == "Iconic", 60, "the window to be minimised")


def width_of(session, wid):
    """The window's width as the X server has it."""
    for line in session.run(["xwininfo", "-id", wid]).stdout.decode().splitlines():
        if line.strip().startswith("Width:"):
            return int(line.split(":")[1])
    return None


def window_state(session, wid):
    """The ICCCM state the window manager gives the window: Normal, Iconic or Withdrawn."""
    for line in session.run(["xprop", "-id", wid, "WM_STATE"]).stdout.decode().splitlines():
        if "window state:" in line:
            return line.split(":", 1)[1].strip()
    return None


def within(node, container):
    """Whether the node stands wholly inside the container on screen."""
    import pyatspi
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    frame = container.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.width > 0 and box.height > 0 and box.x >= frame.x - 1 and box.y >= frame.y - 1
            and box.x + box.width <= frame.x + frame.width + 1 and box.y + box.height <= frame.y + frame.height + 1)


def is_shown(node):
    from tamble_e2e import is_showing
    return is_showing(node)


if __name__ == "__main__":
    main()
