"""The file-manager menu in real file managers, GNOME Files and Nemo, each with the program's plug-in
from the build tree loaded as it loads plug-ins, in the same session as the running program, on a
laptop's 1366x768 screen. One file selected in a folder of several: choosing a format converts that
file alone, with that format; two menus opened in a row on different kinds of files each show the
entries a new user's presets give that kind, and a text file gets no entry. The menu of a folder (in
Nemo, of a folder's background), which offers every kind's targets, reads each line apart from the
others, in English and in German, and fits the screen.

The file managers load plug-ins from their system folders only. The test puts the built plug-in
there inside a private mount namespace of the file manager's own, so nothing on the machine changes,
and shows the helper the same plug-in under a root of the test's (TAMBLE_PLUGIN_ROOT), so that it
writes no menu files of its own besides; the program, which runs the helper too, is shown the same
root. Where a file manager, the plug-in or such a namespace is not available, or the file manager
does not start, its test is skipped and says why."""

import json
import os
import shutil
import subprocess
import time

import tamble_e2e as e2e

SYSTEM_LIBRARIES = "/usr/lib/x86_64-linux-gnu"
HELPER = os.environ.get("TAMBLE_FINDER_SYNC", "")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")

# What a new user's presets offer in the menu for each kind of file, in order: (title, can be
# chosen); "---" is a separator, which GNOME Files does not draw for plug-ins.
FORMATS = ("Formats", False)
PRESETS = ("Presets", False)
OPEN = ("Open in Tamble", True)
SEPARATOR = ("---", False)
EXPECTED = {
    "photo.jpg": [FORMATS, ("JPEG", True), ("PNG", True), ("WebP", True), ("HEIC", True), ("AVIF", True),
                  ("TIFF", True), ("GIF", True), ("BMP", True), SEPARATOR,
                  PRESETS, ("Email Photos", True), ("Web Image", True), ("Screenshots", True), SEPARATOR, OPEN],
    "scan.pdf": [FORMATS, ("Screen", True), ("Email", True), ("Print", True), ("Archive", True),
                 ("Pages as JPEG", True), ("Pages as PNG", True), ("Pages as HEIC", True), ("Pages as WebP", True),
                 SEPARATOR, PRESETS, ("Shrink PDF", True), SEPARATOR, OPEN],
}


# The menu of a folder: the kinds' submenus, with what each holds for a new user, in English and in
# German; every line of a menu reads apart from the others.
KINDS = {
    "en": {"Images": "JPEG", "PDFs": "Screen", "Videos": "MP4", "Audio": "WAV"},
    "de": {"Bilder": "JPEG", "PDFs": "Bildschirm", "Videos": "MP4", "Audio": "WAV"},
}
OPEN_ITEM = {"en": "Open in Tamble", "de": "In Tamble öffnen"}
SCREEN = (1366, 768)


def namespace(folder):
    """The command that runs a shell in a private mount namespace where it may mount over `folder`
    (as root, or in a user namespace of its own), or None."""
    return namespace_or_why(folder)[0]


def namespace_or_why(folder):
    """namespace(folder), and when there is none, why, as unshare said it."""
    said = []
    for command in (["unshare", "-m"], ["unshare", "-r", "-m"]):
        probe = subprocess.run(command + ["sh", "-c", "mount -t tmpfs none '%s'" % folder], capture_output=True)
        if probe.returncode == 0:
            return command, None
        said.append("%s: %s" % (" ".join(command), probe.stderr.decode(errors="replace").strip()))
    # A chroot (one made by debootstrap, say) is the usual case: its root is no mount point, so
    # unshare cannot make the mounts private, and the kernel refuses user namespaces in a chroot.
    return None, ("the file managers load plug-ins only from their system folders, which this test mounts over "
                  "in a private mount namespace so that the machine stays as it is; none can be made here%s (%s)"
                  % (" (a chroot: its root is no mount point that unshare could make private, and the kernel "
                     "refuses user namespaces in a chroot)" if in_chroot() else "", "; ".join(said)))


def in_chroot():
    """Whether this runs in a chroot, as far as a mount namespace cares: its root is no mount point."""
    try:
        with open("/proc/self/mountinfo") as mounts:
            return not any(line.split()[4] == "/" for line in mounts if len(line.split()) > 4)
    except OSError:
        return False


class FileManagerMenu:
    """One file manager driven through a test of the session; its subclasses say which and how its
    menus are reached."""

    NAME = ""            # as the user knows it
    EXECUTABLE = ""
    EXTENSIONS = ""      # the system folder it loads plug-ins from
    PLUGIN = ""          # the built plug-in
    DRAWS_SEPARATORS = True

    @classmethod
    def unavailable(cls):
        """Why the test cannot run here, or None."""
        if not shutil.which(cls.EXECUTABLE) or not os.path.isdir(os.path.dirname(cls.EXTENSIONS)):
            return "%s is not installed" % cls.NAME
        if not cls.PLUGIN or not os.path.isfile(cls.PLUGIN):
            return "the %s plug-in was not built" % cls.NAME
        if not HELPER or not os.access(HELPER, os.X_OK):
            return "the file-manager helper was not built"
        _, why = namespace_or_why(cls.mount_point())
        if why:
            return why
        return None

    @classmethod
    def mount_point(cls):
        """Where the private plug-in folder is mounted: the plug-in folder, or, where the file manager
        came without one (no other plug-in installed), the folder that holds it."""
        return cls.EXTENSIONS if os.path.isdir(cls.EXTENSIONS) else os.path.dirname(cls.EXTENSIONS)

    def __init__(self, test):
        self.test = test
        self.session = test.session

    def __getattr__(self, name):
        # The test's assertions and helpers.
        return getattr(self.test, name)

    # -- the session ----------------------------------------------------------------------------------

    def set_up(self, language="en"):
        # The plug-in where the helper looks for it, under the test's own root. The program runs the
        # helper too (it refreshes the menus after each publication), so it is shown the same root.
        self.language = language
        home = self.session.new_home(defaults={"tamble.uiLanguage": language})
        root = os.path.join(home, "system")
        staged = os.path.join(root, self.EXTENSIONS.lstrip("/"))
        os.makedirs(staged)
        shutil.copy(self.PLUGIN, staged)
        self.app = self.test.start_app(home=home, env={"TAMBLE_PLUGIN_ROOT": root})
        self.app.window("Tamble")
        self.pictures = os.path.join(self.app.home, "Pictures")
        os.makedirs(self.pictures)
        photo = os.path.join(FIXTURES, "intake", "photo.jpg")
        for name in ("photo.jpg", "beach.jpg", "garden.jpg"):
            shutil.copy(photo, os.path.join(self.pictures, name))
        shutil.copy(os.path.join(FIXTURES, "pdf", "plain.pdf"), os.path.join(self.pictures, "scan.pdf"))
        with open(os.path.join(self.pictures, "notes.txt"), "w") as out:
            out.write("plain text\n")
        os.makedirs(os.path.join(self.pictures, "Album"))
        shutil.copy(photo, os.path.join(self.pictures, "Album", "inside.jpg"))

        self.env = dict(self.app.env, TAMBLE_FINDER_SYNC=HELPER, GTK_A11Y="atspi",
                        NO_AT_BRIDGE="0", GSETTINGS_BACKEND="memory", GSK_RENDERER="cairo", GDK_BACKEND="x11")
        # The running program publishes its presets for the helper; the user turns the menus on.
        share = self.env["XDG_DATA_HOME"]

        def manifest():
            for entry in os.listdir(share):
                if "tamble" in entry and os.path.isfile(os.path.join(share, entry, "presets.json")):
                    return True
            return False
        e2e.wait_for(manifest, what="the published presets")
        installed = subprocess.run([HELPER, "install"], env=self.env, capture_output=True)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        # The program's own refresh may come after the install, as it does under load: it writes no
        # menu files either.
        refreshed = subprocess.run([HELPER, "refresh"], env=self.app.env, capture_output=True)
        self.assertEqual(refreshed.returncode, 0, refreshed.stderr)
        self.before = self.listing()
        # The file manager finds the helper through a stand-in that notes each menu it asks for.
        self.questions = os.path.join(self.app.home, "helper-questions")
        stand_in = os.path.join(self.app.home, "counting-helper")
        with open(stand_in, "w") as out:
            out.write("#!/bin/sh\n[ \"$1\" = menu ] && echo \"$*\" >>'%s'\nexec '%s' \"$@\"\n" % (self.questions, HELPER))
        os.chmod(stand_in, 0o755)
        self.env = dict(self.env, TAMBLE_FINDER_SYNC=stand_in)

        # The plug-in folder starts empty (no plug-in installed on the machine is loaded); over the
        # folder that holds it, the file manager's own files there are put back first.
        point = self.mount_point()
        kept = os.path.join(self.app.home, "kept")
        keep = "" if point == self.EXTENSIONS else "cp -a '{point}' '{kept}' && "
        put_back = "" if point == self.EXTENSIONS else "cp -a '{kept}/.' '{point}/' && mkdir '{ext}' && "
        script = (keep + "mount -t tmpfs none '{point}' && " + put_back + "cp '{plugin}' '{ext}/' && exec {command}").format(
            point=point, kept=kept, ext=self.EXTENSIONS, plugin=self.PLUGIN,
            command=" ".join("'%s'" % a for a in self.command()))
        # Its output stays with the test's artifacts.
        log_path = os.path.join(e2e.artifacts_dir(), "%s.%s.log" % (type(self).__name__, self.EXECUTABLE))
        log = open(log_path, "wb")
        self.addCleanup(log.close)
        self.manager = subprocess.Popen(namespace(self.mount_point()) + ["sh", "-c", script], env=self.env, stdout=log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(lambda: self.manager.poll() is None and os.killpg(self.manager.pid, 9))

        import pyatspi
        self.pyatspi = pyatspi

        def in_tree():
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                child = desktop.getChildAtIndex(index)
                try:
                    if child is not None and child.get_process_id() == self.manager.pid:
                        return child
                except Exception:
                    continue
            return None
        try:
            self.tree = e2e.wait_for(in_tree, timeout=60, what=self.NAME + " in the accessibility tree")
            e2e.wait_for(lambda: self.listed("photo.jpg"), timeout=60, what="photo.jpg in " + self.NAME)
        except AssertionError:
            with open(log_path, "rb") as started:
                said = started.read()[-2000:].decode(errors="replace")
            self.skipTest("%s did not start here: %s" % (self.NAME, said))

    def listing(self):
        found = []
        for folder, _, names in os.walk(self.pictures):
            found += [os.path.relpath(os.path.join(folder, name), self.pictures) for name in names]
        return sorted(found)

    # -- what each file manager does its own way -------------------------------------------------------

    def command(self):
        raise NotImplementedError

    def icon(self, name):
        raise NotImplementedError

    def listed(self, name):
        """The file's node as the view first shows it."""
        return self.icon(name)

    def open_menu(self, name):
        """Selects that file alone and opens its context menu; the program's submenu lines as
        (node, title, can be chosen), or None when the menu has no Tamble item."""
        raise NotImplementedError

    def close_menu(self):
        self.session.key("Escape")
        self.session.key("Escape")

    # -- the tests ------------------------------------------------------------------------------------

    def expected(self, name):
        lines = EXPECTED[name]
        return lines if self.DRAWS_SEPARATORS else [line for line in lines if line != SEPARATOR]

    def helper_running(self):
        """Whether the file manager still waits on a helper run for a menu."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                if parent != self.manager.pid:
                    continue
                with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                    words = cmdline.read().split(b"\0")[:2]
                if os.fsencode(os.path.realpath(HELPER)) in (os.fsencode(os.path.realpath(w)) for w in words if w):
                    return True
            except (OSError, ValueError, IndexError):
                continue
        return False

    def settled_menu(self, name, opener=None):
        """The menu of `name` once the helper has answered for its kind of file. A helper slower
        than the file manager waits for leaves the menu without the Tamble entry; its answer is
        kept when it comes, and the next menu shows it, as a user sees on a second right-click."""
        opener = opener or self.open_menu
        lines = opener(name)
        if lines is None:
            self.close_menu()
            e2e.wait_for(lambda: not self.helper_running(), what="the helper's late answer")
            lines = opener(name)
        return lines

    def on_screen(self, lines, what):
        """Every window of the file manager (its menus are windows of their own) is inside the
        screen, and every line of the menu shows in its window, none scrolled out of sight."""
        for window in self.session.xdotool("search", "--onlyvisible", "--pid", str(self.manager.pid)).split():
            values = dict(line.split("=", 1) for line in self.session.xdotool("getwindowgeometry", "--shell", window).split())
            x, y, width, height = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            # GTK 3 keeps a window of 10x10 out of sight for its own use.
            if width <= 10 and height <= 10:
                continue
            self.assertTrue(x >= 0 and y >= 0 and x + width <= SCREEN[0] and y + height <= SCREEN[1],
                            "%s: a window at %r inside the %dx%d screen" % (what, (x, y, width, height), *SCREEN))
        # GTK 4 slides a submenu's page in: its lines are read where they come to rest.
        last = [None]

        def at_rest():
            places = [node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS) for node, _, _ in lines]
            places = [(box.x, box.y, box.width, box.height) for box in places]
            settled = places == last[0]
            last[0] = places
            return settled
        e2e.wait_for(at_rest, what="the lines of %s at rest" % what, interval=0.25)
        view = self.menu_view()
        for node, title, _ in lines:
            box = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
            self.assertTrue(box.width > 0 and box.height > 0 and box.x >= view[0] and box.y >= view[1]
                            and box.x + box.width <= view[0] + view[2] and box.y + box.height <= view[1] + view[3],
                            "%s > %s at %r shows within %r" % (what, title, (box.x, box.y, box.width, box.height), view))

    def reads_the_folder_menu_apart_and_on_screen(self, name, opener, shot):
        """The Tamble menu that `opener` opens on `name`: each kind's targets in a submenu of the
        kind's name, no two lines of one menu with the same accessible name and no blank line, and
        every line on the screen without scrolling, the top menu's and each kind's."""
        lines = self.settled_menu(name, opener)
        self.assertIsNotNone(lines, "the menu of %s has a Tamble entry" % name)
        kinds = KINDS[self.language]
        titles = [title for _, title, _ in lines if title != "---"]
        self.assertNotIn("", [title.strip() for title in titles], "no blank line: %r" % titles)
        self.assertEqual(len(set(titles)), len(titles), "no two lines alike: %r" % titles)
        self.assertEqual([title for title in titles if title in kinds], list(kinds), titles)
        self.assertEqual(titles[-1], OPEN_ITEM[self.language])
        self.on_screen(lines, "Tamble")
        self.session.screenshot("%s-%s-%s" % (type(self).__name__, shot, self.language))
        for kind, first in kinds.items():
            opener_node = [node for node, title, _ in lines if title == kind][0]
            inner = self.open_submenu(opener_node, kind, first)
            titles = [title for _, title, _ in inner]
            self.assertIn(first, titles, kind)
            self.assertEqual(len(set(titles)), len(titles), "no two lines alike in %s: %r" % (kind, titles))
            self.assertNotIn("", [title.strip() for title in titles], "no blank line in %s: %r" % (kind, titles))
            self.on_screen(inner, kind)
            if kind == list(kinds)[2]:
                self.session.screenshot("%s-%s-%s-%s" % (type(self).__name__, shot, self.language, kind))
            self.close_submenu()
        self.close_menu()

    def prepared_menus_current(self):
        """Whether the menus the helper made ready hold for the presets and the switch as they are
        now (each file's state as the plug-in takes it, and its rule for a folder made since), the
        program's own refresh done."""
        cache = self.env.get("XDG_CACHE_HOME") or os.path.join(self.app.home, ".cache")
        try:
            with open(os.path.join(cache, "tamble-finder-sync", "menus.json")) as kept:
                prepared = json.load(kept)
        except (OSError, ValueError):
            return False

        def stamp(path):
            try:
                st = os.stat(path)
            except OSError:
                return "-"
            return "%d:%d:%d:%d.%09d:%d.%09d" % (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns // 10**9,
                                                  st.st_mtime_ns % 10**9, st.st_ctime_ns // 10**9, st.st_ctime_ns % 10**9)

        def holds(source):
            # A folder of menu files the file manager made, empty, at its start turns nothing on.
            return source["stamp"] == stamp(source["path"]) or (
                source["stamp"] == "-" and os.path.isdir(source["path"]) and not os.listdir(source["path"]))
        return all(holds(source) for source in prepared.get("sources", []) if "stamp" in source)

    def helper_questions(self):
        """The menus the file manager asked the helper for, one line each."""
        try:
            with open(self.questions) as asked:
                return asked.read().splitlines()
        except FileNotFoundError:
            return []

    def converts_the_selected_file_and_shows_each_menus_entries(self):
        # The first right-clicks in the fresh file manager answer from the menus the helper made
        # ready at the install and the program's refresh: no run of the helper's.
        e2e.wait_for(self.prepared_menus_current, what="the menus made ready")
        self.assertIsNone(self.open_menu("notes.txt"), "a text file has no Tamble entry")
        self.close_menu()
        lines = self.open_menu("photo.jpg")
        self.assertEqual([(title, chosen) for _, title, chosen in lines or []], self.expected("photo.jpg"))
        self.close_menu()
        self.assertEqual(self.helper_questions(), [], "the first right-clicks started the helper")

        # Two menus in a row, of different kinds: each shows its own entries, nothing left over.
        for name in ("photo.jpg", "scan.pdf", "photo.jpg"):
            lines = self.settled_menu(name)
            self.assertIsNotNone(lines, "the menu of %s has a Tamble entry" % name)
            self.assertEqual([(title, chosen) for _, title, chosen in lines], self.expected(name), name)
            self.close_menu()

        # PNG for photo.jpg alone, in a folder of other photos, a PDF and a subfolder.
        lines = self.settled_menu("photo.jpg")
        png = [node for node, title, _ in lines if title == "PNG"]
        self.assertEqual(len(png), 1)
        self.choose(png[0])
        output = os.path.join(self.pictures, "photo.png")
        e2e.wait_for(lambda: os.path.isfile(output) and os.path.getsize(output) > 0, what="photo.png")
        with open(output, "rb") as made:
            self.assertEqual(made.read(8), b"\x89PNG\r\n\x1a\n", "converted with the chosen format")

        # Nothing else is made: the run that made photo.png is the whole request.
        def settled():
            first = self.listing()
            time.sleep(1)
            return first == self.listing()
        e2e.wait_for(settled, what="the folder at rest")
        self.assertEqual(self.listing(), sorted(self.before + ["photo.png"]))
        self.app.check_running()

    def choose(self, node):
        node.queryAction().doAction(0)

    def menu_view(self):
        """Where a menu's lines show, as (x, y, width, height) in its lines' coordinates."""
        raise NotImplementedError


class Nemo(FileManagerMenu):
    NAME = "Nemo"
    EXECUTABLE = "nemo"
    EXTENSIONS = SYSTEM_LIBRARIES + "/nemo/extensions-3.0"
    PLUGIN = os.environ.get("TAMBLE_NEMO_PLUGIN", "")

    def command(self):
        return ["nemo", "--no-desktop", self.pictures]

    def icon(self, name):
        # Nemo's icon view tells its icons as not showing.
        return e2e.find_in(self.tree, lambda n: e2e.matches_node(n, name, "icon", False))

    def open_menu(self, name):
        # A click on the view's empty corner gives it the keys (its icons tell no place); typing a
        # name there selects that icon alone, and the menu opens at once, as a right-click on
        # another file opens it.
        icon = self.icon(name)
        self.assertIsNotNone(icon, name)
        self.click_view_corner(icon)
        self.session.type_text(name)
        self.session.key("Escape", "shift+F10")
        e2e.wait_for(lambda: e2e.find_in(self.tree, lambda n: e2e.matches_node(n, "Properties", "menu item", True)),
                     what="the context menu")
        # Its icons tell no selection; the status bar does.
        said = '"%s" selected' % name
        e2e.wait_for(lambda: e2e.find_in(self.tree, lambda n: n.getRoleName() == "status bar"
                                         and (n.name or "").startswith(said)), what=name + " selected")
        return self.tamble_lines()

    def open_background_menu(self, name):
        """The menu of the shown folder's background: a click on the view's empty corner selects
        nothing, and the menu key opens the background's menu. `name` is a file the view shows."""
        self.click_view_corner(self.icon(name))
        self.session.key("shift+F10")
        e2e.wait_for(lambda: e2e.find_in(self.tree, lambda n: n.getRoleName() == "menu item"
                                         and n.name in ("Create New Folder", "New Folder") and e2e.is_showing(n)),
                     what="the background's context menu")
        return self.tamble_lines()

    def click_view_corner(self, icon):
        view = icon.parent.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        self.session.click_at(view.x + view.width - 10, view.y + view.height - 10)

    def lines_of(self, menu):
        """The menu's own lines as they show: a kind's submenu is one line, its lines its own."""
        found = []
        for index in range(menu.childCount):
            node = menu.getChildAtIndex(index)
            # Nemo ends every menu with an insensitive "Empty" placeholder of its own.
            if node.getRoleName() in ("menu item", "separator", "menu") and e2e.is_showing(node) and node.name != "Empty":
                found.append(node)
        return [(n, "---" if n.getRoleName() == "separator" else n.name or "",
                 n.getRoleName() != "separator" and n.getState().contains(self.pyatspi.STATE_SENSITIVE))
                for n in found]

    def tamble_lines(self):
        menu = e2e.find_in(self.tree, lambda n: e2e.matches_node(n, "Tamble", "menu", True))
        if menu is None:
            return None
        menu.queryAction().doAction(0)
        opened = OPEN_ITEM[self.language]
        e2e.wait_for(lambda: e2e.find_in(menu, lambda n: e2e.matches_node(n, opened, "menu item", True)),
                     what="the Tamble submenu")
        return self.lines_of(menu)

    def open_submenu(self, node, kind, first):
        node.queryAction().doAction(0)
        e2e.wait_for(lambda: e2e.find_in(node, lambda n: e2e.matches_node(n, first, "menu item", True)),
                     what="the %s submenu" % kind)
        return self.lines_of(node)

    def close_submenu(self):
        # The next kind's line opens its submenu in the place of this one.
        pass

    def menu_view(self):
        # GTK 3 places menus on the screen, and a menu too long for it shows arrows and scrolls.
        return 0, 0, SCREEN[0], SCREEN[1]


class GnomeFiles(FileManagerMenu):
    NAME = "GNOME Files"
    EXECUTABLE = "nautilus"
    EXTENSIONS = SYSTEM_LIBRARIES + "/nautilus/extensions-4"
    PLUGIN = os.environ.get("TAMBLE_NAUTILUS_PLUGIN", "")
    # GNOME Files offers plug-ins no separators.
    DRAWS_SEPARATORS = False

    def command(self):
        return ["nautilus", "--new-window", self.pictures]

    def icon(self, name):
        return e2e.find_in(self.tree, lambda n: n.name == name and n.getRoleName() == "table cell")

    def window_origin(self):
        window = self.session.xdotool("search", "--onlyvisible", "--pid", str(self.manager.pid)).split()[0]
        geometry = self.session.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in geometry.split())
        return int(values["X"]), int(values["Y"])

    def open_menu(self, name):
        icon = self.icon(name)
        self.assertIsNotNone(icon, name)
        # GTK places its nodes within the window; a right-click on the icon selects it alone.

        def popover():
            menus = []
            e2e.collect(self.tree, lambda n: n.getRoleName() == "menu"
                        and n.getState().contains(self.pyatspi.STATE_VISIBLE)
                        and e2e.find_in(n, lambda m: m.name == "Cut" and m.getRoleName() == "menu item") is not None,
                        menus)
            return menus[0] if menus else None
        def selected():
            """The names of the files selected: a grid cell tells it, with its file's node inside."""
            cells = []
            e2e.collect(self.tree, lambda n: n.getState().contains(self.pyatspi.STATE_SELECTED), cells)
            names = []
            for cell in cells:
                inside = [cell.getChildAtIndex(i) for i in range(cell.childCount)]
                names += [child.name for child in inside if child.getRoleName() == "table cell"] or [cell.name]
            return sorted(names)
        # A click while the last menu is still closing opens none, and one on a view still being laid
        # out may select another file: either is tried again, from the icon's place as it is then.
        menu = None
        for _ in range(3):
            extents = icon.queryComponent().getExtents(self.pyatspi.WINDOW_COORDS)
            x, y = self.window_origin()
            x, y = x + extents.x + extents.width // 2, y + extents.y + extents.height // 2
            self.session.click_at(x, y, button=3)
            try:
                menu = e2e.wait_for(popover, timeout=10, what="the context menu")
            except AssertionError:
                self.session.key("Escape")
                continue
            if selected() == [name]:
                break
            menu = None
            self.close_menu()
        self.assertIsNotNone(menu, "the context menu of %s alone" % name)
        self.popover = menu
        top = e2e.find_in(menu, lambda n: n.name == "Tamble" and n.getRoleName() == "menu item")
        if top is None:
            return None
        opened = e2e.find_in(menu, lambda n: n.name == OPEN_ITEM[self.language] and n.getRoleName() == "menu item")
        self.assertIsNotNone(opened, "the Tamble submenu")
        lines = self.page_lines(opened.parent, "Tamble")
        top.queryAction().doAction(0)
        # The Tamble page is the one shown: its lines take room (those of the pages not shown take
        # none).
        e2e.wait_for(lambda: e2e.has_area(opened), what="the Tamble submenu shown")
        self.opened = opened
        return lines

    def page_lines(self, page, title):
        """A submenu's lines; the line above them, named after the submenu, takes the user back to
        the menu above and is the file manager's own."""
        lines = []
        for index in range(page.childCount):
            node = page.getChildAtIndex(index)
            if node.getRoleName() == "menu item" and not (index == 0 and node.name == title):
                lines.append((node, node.name, node.getState().contains(self.pyatspi.STATE_SENSITIVE)))
        return lines

    def open_submenu(self, node, kind, first):
        node.queryAction().doAction(0)
        # The kind's page is shown when its lines take room.
        def shown():
            found = []
            e2e.collect(self.popover, lambda n: n.getRoleName() == "menu item" and n.name == first and e2e.has_area(n), found)
            return found[0] if found else None
        self.page = e2e.wait_for(shown, what="the %s submenu" % kind).parent
        self.kind = kind
        return self.page_lines(self.page, kind)

    def close_submenu(self):
        back = self.page.parent.getChildAtIndex(0)
        self.assertEqual(back.name, self.kind, "the line back from the %s submenu" % self.kind)
        back.queryAction().doAction(0)
        e2e.wait_for(lambda: e2e.has_area(self.opened), what="back from the %s submenu" % self.kind)

    def menu_view(self):
        # GTK 4 tells where a line is in its own frame, not on the screen, and scrolls a menu too
        # long for the screen: each line must show within the menu's scrolled view.
        pane = e2e.find_in(self.popover, lambda n: n.getRoleName() == "scroll pane")
        self.assertIsNotNone(pane, "the menu's view")
        box = pane.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height


class FileManagerMenus(e2e.SessionTestCase):
    """Both file managers in one session on a laptop's screen: the accessibility tree is read through
    one bus per file."""

    @classmethod
    def setUpClass(cls):
        cls.session = e2e.Session(*SCREEN)
        cls.session.start()

    def manager(self, kind, language="en"):
        reason = kind.unavailable()
        if reason:
            self.skipTest(reason)
        manager = kind(self)
        manager.set_up(language)
        return manager

    # The folder's menu first: the program's window, brought forward by the conversion, would
    # cover the file manager.
    def test_gnome_files(self):
        manager = self.manager(GnomeFiles)
        manager.reads_the_folder_menu_apart_and_on_screen("Album", manager.open_menu, "folder")
        manager.converts_the_selected_file_and_shows_each_menus_entries()

    def test_gnome_files_in_german(self):
        manager = self.manager(GnomeFiles, "de")
        manager.reads_the_folder_menu_apart_and_on_screen("Album", manager.open_menu, "folder")

    def test_nemo(self):
        manager = self.manager(Nemo)
        manager.reads_the_folder_menu_apart_and_on_screen("photo.jpg", manager.open_background_menu, "background")
        manager.converts_the_selected_file_and_shows_each_menus_entries()

    def test_nemo_in_german(self):
        manager = self.manager(Nemo, "de")
        manager.reads_the_folder_menu_apart_and_on_screen("photo.jpg", manager.open_background_menu, "background")


if __name__ == "__main__":
    e2e.main()
