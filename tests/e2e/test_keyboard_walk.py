"""A walk of the program by the keyboard alone, driven from a seed, on a laptop's screen in English
(test_keyboard_walk_full_hd.py walks a full-HD screen in German; one screen a file, as this process
reads one session's accessibility tree).

Over a queue of several groups (loose photos, a song, a dropped folder of photos, a file that cannot
be converted), each step presses one of Tab, Shift+Tab, the arrows, Page Up and Down, Home and End,
Space, Return, Escape, the text fields' editing keys (BackSpace, Delete, Ctrl+BackSpace, Ctrl+Z,
Ctrl+V, and typing), the menus' and windows' shortcuts (Ctrl+Y the history, Ctrl+comma the settings,
Shift+Ctrl+P the presets, Ctrl+O, Shift+Ctrl+O, Ctrl+N, Ctrl+W), F10 (the menu bar), or clicks a
group's chip (its drawer); so it reaches the drawer, the history and a run's detail, the comparison,
the presets, the settings' panes, a run at work and a finished one. After every step, once the program
has settled: exactly one control of the window in front has the focus, it is shown on the screen with
its ring drawn, and it is no control that loses something unless the user's keys moved it there; the
program runs and its windows are there; and nothing the user owns changed (the queue, seen again once
a screen that covered it goes; the presets, the settings and the file managers' menus; the history;
the files on disk; no run started) unless the step pressed a ringed control that says it does that,
or a shortcut aimed at what the user sees (see walk_owned.py).

The fixed walks below run with the suite. Every seed that once failed is kept with the step it failed
at (KEPT); TAMBLE_WALK_SEED=kept walks them all again, which takes longer than the suite may.
TAMBLE_WALK_SEED (a number, or "random") and TAMBLE_WALK_STEPS walk another way, and as far."""

import os
import random
import re
import subprocess
import sys
import time

import pyatspi

from tamble_e2e import ScreenPixels, Session, SessionTestCase, main, vanished, wait_for
from test_keyboard_focus import song, tiny_png
from test_main_window import put_files_on_clipboard
import walk_owned
from walk_owned import texts, texts_for_count

# The accent of the light and of the dark appearance: the focus ring's colour.
RINGS = ((0x62, 0x3F, 0xDB), (0xA9, 0x82, 0xFF))
# The file choosers are the toolkit's own dialogs, which show the focus in the toolkit's style (a frame
# in its highlight, or a list's current item): the program draws no ring there.
CHOOSER_ROLES = ("dialog", "file chooser")
# Controls whose own fill may be the accent at their edge: their ring is looked for outside them. (A
# slider's track stands inside its padding, around which its ring is drawn: its ring is looked for at
# its edge, as a dropdown's.)
FILLED_ROLES = ("push button", "toggle button", "check box", "radio button", "switch")
TEXT_ROLES = ("text", "password text", "entry", "spin button")
# Menus show where the keyboard is by their highlight, not a ring.
MENU_ROLES = ("menu item", "popup menu", "menu", "check menu item", "radio menu item")
# The steps and how often each comes: moving keys, pressing keys, the text fields' editing keys
# (typing included), and the shortcuts of the menus and windows.
STEPS = (("Tab", 20), ("shift+Tab", 8), ("Down", 10), ("Up", 6), ("Left", 2), ("Right", 2), ("Next", 3),
         ("Prior", 2), ("Home", 3), ("End", 3), ("space", 10), ("Return", 6), ("Escape", 8), ("ctrl+y", 3),
         ("ctrl+comma", 2), ("shift+ctrl+p", 2), ("F10", 2), ("chip", 4), ("ctrl+BackSpace", 3), ("Delete", 2),
         ("BackSpace", 2), ("ctrl+z", 2), ("ctrl+v", 2), ("type", 4), ("ctrl+o", 1), ("shift+ctrl+o", 1),
         ("ctrl+n", 1), ("ctrl+w", 1))
# Keys that only move the focus, never change a value.
MOVING = ("Tab", "shift+Tab", "Next", "Prior", "Home", "End", "Up", "Down", "Left", "Right")
# The editing keys of a text field.
EDITING = ("type", "BackSpace", "Delete", "ctrl+BackSpace", "ctrl+z", "ctrl+v")
# Controls whose arrows change their value.
VALUE_ROLES = ("slider", "combo box", "spin button", "radio button", "switch", "check box", "page tab", "list item")
PASTES = texts("menu.paste")


# Controls that take files or groups out of the queue when pressed, and those that end the program
# (the walk never presses these: the program quitting is not what it looks at).
REMOVES_GROUP = texts("job.menu.remove")
QUITS = texts("main.toolbar.quit", "main.toolbar.quit.help", "menu.quit", "quit.running.stop")
# The file choosers: accepted, one would take files from the real home folder or write presets into
# it, outside the test's own folders (the walk walks them, and leaves them by Escape).
CHOOSERS = {text.rstrip("… ").strip() for text in texts(
    "main.panel.message", "main.panel.folder_message", "settings.presets.export.message",
    "settings.presets.import.message", "main.drop.choose_folder")}
TOGGLE = texts("job.rows.toggle")
BACK = texts("main.back")

# Stand-ins for the desktop's file manager and opener: revealing an output must not start one, which
# would take the keyboard from the program.
FILE_MANAGER = r"""
import sys
from gi.repository import Gio, GLib
XML = '''<node><interface name="org.freedesktop.FileManager1">
<method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
<method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
<method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>'''
node = Gio.DBusNodeInfo.new_for_xml(XML)
def call(connection, sender, path, interface, method, parameters, invocation):
    invocation.return_value(None)
def acquired(connection, name):
    connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], call, None, None)
    print("ready", flush=True)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.REPLACE,
                 acquired, None, lambda *a: sys.exit(1))
GLib.MainLoop().run()
"""


def start_file_manager_stand_in(session):
    """Answers for the desktop's file manager on the session's bus from now on."""
    manager = subprocess.Popen([sys.executable, "-c", FILE_MANAGER], env=session.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    session.processes.append(manager)
    if manager.stdout.readline().strip() != b"ready":
        raise RuntimeError("the file manager's stand-in did not start")


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def inside(box, frame):
    return (box[2] > 0 and box[3] > 0 and box[0] >= frame[0] and box[1] >= frame[1]
            and box[0] + box[2] <= frame[0] + frame[2] and box[1] + box[3] <= frame[1] + frame[3])


def is_ring(colour):
    return any(max(abs(a - b) for a, b in zip(colour, ring)) < 48 for ring in RINGS)


def ring_shows(screen, node, screen_width, screen_height):
    """Whether the focus ring is drawn at the control's left edge, halfway down: just outside a control
    whose own fill may be the accent there, a few pixels either side of the edge otherwise."""
    x, y, width, height = extents(node)
    outer = node.getRoleName() in FILLED_ROLES
    text = node.getRoleName() in TEXT_ROLES
    # A text field's frame, which shows where the keyboard is, stands a little out of its text.
    left = max(0, x - (16 if text else 5))
    right = min(screen_width - 1, x - 1 if outer else x + 4)
    if right < left:
        return False
    middle = max(0, y + height // 2 - 1)
    colours = screen.colours(left, middle, right - left + 1, 3)
    columns = {left + index % (right - left + 1) for index, colour in enumerate(colours) if is_ring(colour)}
    if not columns and node.getRoleName() == "push button" and width > 24:
        # A row-wide button inside a box that clips (the editor's Advanced header in the presets window)
        # draws its ring just inside its edge: the accent along its left side and its top, none in its
        # middle, where a filled button is the accent through (and a glyph at its side has no top line).
        left_side = screen.colours(x + 1, middle, 4, 3)
        top_side = screen.colours(x + width // 2, y + 1, 1, 4)
        centre = screen.colours(x + width // 2, y + height // 2, 1, 1)
        return any(is_ring(colour) for colour in left_side) and any(is_ring(colour) for colour in top_side) \
            and bool(centre) and not is_ring(centre[0])
    if not text:
        return bool(columns)
    # That far out, the accent border of the drawer's card runs beside a field: the frame's side ends
    # a little above and below the field, the card's runs on.
    for column in columns:
        ends = screen.colours(column, max(0, y - 20), 1, 1) + screen.colours(
            column, min(screen_height - 1, y + height + 20), 1, 1)
        if not any(is_ring(colour) for colour in ends):
            return True
    return False


def ancestors(node):
    out = []
    at = node.parent
    while at is not None:
        out.append(at)
        at = at.parent
    return out


def describe(node):
    try:
        return "%s %r at %s" % (node.getRoleName(), node.name, extents(node))
    except Exception:
        return "%s %r" % (node.getRoleName(), node.name)


class Walk:
    """One walk: the program, its queue, the seeded steps and what each step saw."""

    def __init__(self, test, seed, steps, language):
        self.test = test
        self.session = test.session
        self.seed = seed
        self.steps = steps
        self.random = random.Random(seed)
        self.language = language
        self.log = []
        self.app = None
        self.screen = None

    # -- set up --------------------------------------------------------------------------------------

    def files(self):
        root = os.path.join(self.session.root, "walk-%s" % self.seed)
        loose = os.path.join(root, "loose")
        folder = os.path.join(root, "Trip")
        os.makedirs(loose)
        os.makedirs(folder)
        paths = [tiny_png(os.path.join(loose, "photo-%d.png" % i), 40 * i) for i in range(3)]
        paths.append(song(os.path.join(loose, "song.mp3")))
        with open(os.path.join(loose, "notes.txt"), "w") as notes:
            notes.write("not a picture\n")
        paths.append(os.path.join(loose, "notes.txt"))
        for i in range(2):
            tiny_png(os.path.join(folder, "trip-%d.png" % i), 100 + 40 * i)
        paths.append(folder)
        return paths

    def start(self):
        # The reveal and the opener answer without a file manager.
        stubs = os.path.join(self.session.root, "stubs")
        os.makedirs(stubs, exist_ok=True)
        opener = os.path.join(stubs, "xdg-open")
        with open(opener, "w") as out:
            out.write("#!/bin/sh\nexit 0\n")
        os.chmod(opener, 0o755)
        start_file_manager_stand_in(self.session)
        self.paths = self.files()
        self.screen = ScreenPixels(self.session.env["DISPLAY"])
        env = {"PATH": stubs + os.pathsep + self.session.env.get("PATH", os.defpath)}
        self.app = self.test.start_app(defaults={"tamble.uiLanguage": self.language}, env=env)
        self.main = self.app.window("Tamble")
        self.app.focus("Tamble")
        self.fill()

    def fill(self, planned=True):
        """The queue's files, pasted into the main window (as the walk starts, and after it emptied
        the queue); once `planned`, Convert counts them (pasted again after a run converted them all,
        every file is skipped and Convert names no count)."""
        self.app.focus("Tamble")
        put_files_on_clipboard(self.session, self.paths)
        self.app.key("ctrl+v")
        # Four groups, unless a default preset the walk chose groups the files otherwise.
        wait_for(lambda: (lambda queue: queue and queue[0] and (queue[1] or not planned))(
            self.queue_of(*self.scan(self.main)[1:])), 60,
            "the files' groups in the queue" + (", planned" if planned else ""))

    # -- what the program shows ----------------------------------------------------------------------------

    def active_title(self):
        """The title of the window in front, whoever's it is."""
        result = self.session.run(["xdotool", "getactivewindow", "getwindowname"])
        return result.stdout.decode().strip() if result.returncode == 0 else ""

    def active_window(self):
        """The program's window in front (the X server's active window, by its title); None when the
        window in front is not the program's."""
        result = self.session.run(["xdotool", "getactivewindow", "getwindowname"])
        if result.returncode != 0:
            return None
        title = result.stdout.decode().strip()
        for window in self.app.windows():
            if (window.name or "") == title:
                return window
        return None

    @staticmethod
    def scan(window):
        """One walk through a window: its focused nodes, the names of its groups (from their headers'
        fold toggles) and of its other push buttons, all as shown."""
        focused, groups, buttons = [], [], []

        def walk(node):
            try:
                state = node.getState()
                if state.contains(pyatspi.STATE_FOCUSED):
                    focused.append(node)
                if node.getRoleName() == "push button" and state.contains(pyatspi.STATE_SHOWING):
                    name = node.name or ""
                    if name in TOGGLE:
                        groups.append(node.parent.name)
                    else:
                        buttons.append(name)
                kids = [node.getChildAtIndex(i) for i in range(node.childCount)]
            except Exception as error:
                if vanished(error):
                    return
                raise
            for kid in kids:
                if kid is not None:
                    walk(kid)
        walk(window)
        return focused, sorted(groups), buttons

    @staticmethod
    def queue_of(groups, buttons):
        """The queue as the main window shows it: its groups, and how many files Convert would
        convert (None while it does not say: a run, its end); None while a screen covers it."""
        if any(name in BACK for name in buttons):
            return None
        count = None
        for name in buttons:
            match = re.search(r"\d+", name)
            if match and name in texts_for_count(int(match.group())):
                count = int(match.group())
        return groups, count

    def ringed(self, node):
        return ring_shows(self.screen, node, self.session.width, self.session.height)

    def look(self):
        """What is wrong with the focus now (None when nothing is), the focused control, and the queue
        when the main window is in front."""
        self.app.check_running()
        window = self.active_window()
        if window is None:
            return "the window in front is not the program's", None, None
        nodes, groups, buttons = self.scan(window)
        queue = self.queue_of(groups, buttons) if window == self.main else None
        if window.getRoleName() in CHOOSER_ROLES:
            # The toolkit's dialog also reports the current entry of a closed list as focused: one of
            # what it reports stands where the user sees it.
            nodes = [node for node in nodes if inside(extents(node), extents(window))][:1]
        if not nodes:
            return "nothing has the focus in %r" % window.name, None, queue
        control = nodes[-1]
        chain = ancestors(control)
        strays = [node for node in nodes[:-1] if node not in chain]
        if strays:
            return "more than one control has the focus: %s" % ", ".join(describe(n) for n in nodes), control, queue
        state = control.getState()
        if not (state.contains(pyatspi.STATE_SHOWING) and state.contains(pyatspi.STATE_VISIBLE)):
            return "the focus is on a hidden control: %s" % describe(control), control, queue
        box = extents(control)
        if not inside(box, extents(window)) or not inside(box, (0, 0, self.session.width, self.session.height)):
            return "the focused control is not wholly on the screen: %s" % describe(control), control, queue
        if control.getRoleName() not in MENU_ROLES and window.getRoleName() not in CHOOSER_ROLES \
                and not self.ringed(control):
            return "the focused control shows no ring: %s" % describe(control), control, queue
        return None, control, queue

    def settle(self, what):
        """Waits until the focus is right on two looks in a row at the same control; answers the
        control and the queue, or fails with what was wrong the last time."""
        last = [None, None]
        seen = []

        def right():
            problem, control, queue = self.look()
            if problem:
                last[0] = problem
                last[1] = None
                return None
            here = (describe(control), queue)
            if last[1] == here:
                return control, queue
            last[1] = here
            seen[:] = (seen + [here])[-6:]
            return None
        try:
            return wait_for(right, 30, what, interval=0.1)
        except AssertionError:
            raise AssertionError(last[0] or "the focus did not hold still: %s" % "; ".join(map(str, seen)))

    # -- the walk ------------------------------------------------------------------------------------

    def step_key(self, control):
        names = [name for name, weight in STEPS for _ in range(weight)]
        while True:
            key = self.random.choice(names)
            # Pressing Quit ends the program, which is not what this walk looks at.
            if key in ("space", "Return") and (control.name or "") in QUITS:
                continue
            if key in ("space", "Return") and self.active_title().rstrip("… ").strip() in CHOOSERS:
                continue
            return key

    def press(self, key):
        if key == "type":
            text = self.random.choice(("7", "x", "12", "ab"))
            self.app.type_text(text)
            return "type %r" % text
        if key != "chip":
            self.app.key(key)
            return "key " + key
        def is_chip(node):
            try:
                return (node.getRoleName() == "push button" and node.parent is not None
                        and any((child.name or "") in TOGGLE for child in children(node.parent))
                        and (node.name or "") not in TOGGLE and (node.name or "") not in REMOVES_GROUP)
            except Exception as error:
                # A header the list let go of while it was read.
                if vanished(error):
                    return False
                raise
        chips = [node for node in self.app.find_all(role="push button", within=self.main) if is_chip(node)]
        if not chips or self.active_window() != self.main:
            self.app.key("Tab")
            return "key Tab (no chip to click)"
        chip = self.random.choice(chips)
        # A menu open over the chip takes the click itself: nobody aims at a chip they cannot see.
        x, y, width, height = extents(chip)
        if any(inside((x + width // 2, y + height // 2, 1, 1), extents(node))
               for node in self.app.find_all(role="popup menu")):
            self.app.key("Tab")
            return "key Tab (the chip under a menu)"
        # Read before the click, which may remake the chip's header.
        done = "click the chip %r of %r" % (chip.name, chip.parent.name)
        self.app.click(chip)
        # Out of the way, so that no tooltip stands over what the next look reads.
        self.session.xdotool("mousemove", self.session.width - 1, self.session.height - 1)
        return done

    def run(self):
        self.start()
        control, queue = self.settle("the focus once the files are in")
        self.watch = walk_owned.Watch(self.app, [os.path.join(self.session.root, "walk-%s" % self.seed)],
                                      self.sources())
        self.watch.rebase(self.main_queue()[0])
        # The controls that lose something which the user put the focus on (by a moving key).
        self.moved_onto = set()
        for index in range(self.steps):
            # What the key goes to, read before it goes: the control may go with it.
            on = self.aim(control)
            key = self.step_key(control)
            done = self.press(key)
            if done.startswith("key Tab ("):
                key = "Tab"
            self.log.append("%d: %s, the focus on %s" % (index, done, on["described"]))
            try:
                control, queue = self.settle("the focus after step %d" % index)
            except AssertionError as error:
                self.fail(index, str(error))
            self.check_owned(index, key, on)
            self.check_focus_given(index, key, on, control)
            if queue is not None and not queue[0]:
                self.fill(planned=False)
                control, queue = self.settle("the focus once the files are in again")
                self.watch.rebase(self.main_queue()[0])

    def sources(self):
        root = os.path.join(self.session.root, "walk-%s" % self.seed)
        return [os.path.join(folder, name) for folder, _, names in os.walk(root) for name in names]

    def main_queue(self):
        """The queue the main window shows (None while a screen covers it), and whether its run bar
        shows a run at work (stopping or zipping)."""
        _, groups, buttons = self.scan(self.main)
        running = any(name in walk_owned.AT_WORK for name in buttons)
        return self.queue_of(groups, buttons), running

    def aim(self, control):
        """What a step is aimed at: the focused control and the window in front."""
        window = self.active_window()
        in_main = window == self.main
        return {"name": control.name or "", "role": control.getRoleName(),
                "group": control.parent.name if control.parent is not None else "",
                "described": describe(control), "in_main": in_main,
                "title": window.name if window is not None else None,
                "queue_shown": in_main and self.main_queue()[0] is not None}

    def allowed(self, key, on):
        """What a step may change of what the user owns: what the ringed control says its press does,
        a value of the control the keys are in, or a shortcut aimed at what the user sees."""
        name, role = on["name"], on["role"]
        field = role in TEXT_ROLES
        out = set()
        if field and (key in EDITING or key in ("Up", "Down", "space")):
            out |= {"settings", "presets"}
        if key in ("space", "Return"):
            out |= walk_owned.kind(name) | {"settings", "presets"}
            # In the settings and the presets, the presets a file manager's menu offers follow
            # what a press sets.
            if not on["in_main"]:
                out |= {"permissions"}
            if name in PASTES:
                out |= {"queue+"}
        if key in MOVING and role in VALUE_ROLES:
            out |= {"settings", "presets"}
        if on["queue_shown"] and not field:
            if key == "Return":
                out |= {"run", "queue"}
            if key == "ctrl+BackSpace":
                out |= {"queue"}
            if key == "ctrl+z":
                out |= {"queue", "outputs", "files", "history"}
            if key == "ctrl+v":
                out |= {"queue+"}
        if key == "ctrl+n" and not on["in_main"]:
            out |= {"presets"}
        return out

    def check_owned(self, index, key, on):
        queue, running = self.main_queue()
        closes = on["title"] if key in ("Escape", "ctrl+w", "space", "Return") and not on["in_main"] else None
        allowed = self.allowed(key, on)
        # A paste under the history or a comparison brings the queue back with the files it added:
        # they may come only where the queue is in view right after.
        if key == "ctrl+v" and on["in_main"] and not on["queue_shown"] and on["role"] not in TEXT_ROLES \
                and queue is not None:
            allowed |= {"queue+"}
        problems = self.watch.check(allowed, closes, queue, running)
        if problems:
            self.fail(index, "; ".join(problems) + " (on %s, the focus on %s)" % (key, on["described"]))

    def check_focus_given(self, index, key, on, control):
        """The focus goes to a control that removes, clears, stops, quits, discards or turns off only
        where the user moved it."""
        name = control.name or ""
        here = (name, control.parent.name if control.parent is not None else "")
        if key in MOVING:
            if name in walk_owned.LOSES:
                self.moved_onto.add(here)
            return
        if name in walk_owned.LOSES and here not in self.moved_onto and describe(control) != on["described"]:
            self.fail(index, "the focus was handed to %s on %s" % (describe(control), key))

    def end(self):
        if self.app is not None:
            self.app.kill()
        if self.screen is not None:
            self.screen.close()

    def fail(self, index, message):
        shot = self.session.screenshot("walk-%s-step-%d" % (self.seed, index))
        raise AssertionError("seed %s, step %d: %s\nscreenshot: %s\nthe steps:\n  %s"
                             % (self.seed, index, message, shot, "\n  ".join(self.log[-40:])))


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount) if node.getChildAtIndex(i) is not None]


class Walks:
    """The seeded walks of one screen and language; a subclass names them."""

    WIDTH, HEIGHT = 1366, 768
    LANGUAGE = "en"
    # (seed, steps): the walks of the suite.
    WALKS = ()
    # (seed, steps): every seed that once failed, walked a few steps past where it did.
    KEPT = ()

    @classmethod
    def setUpClass(cls):
        cls.session = Session(cls.WIDTH, cls.HEIGHT)
        cls.session.start()

    def walks(self):
        seed = os.environ.get("TAMBLE_WALK_SEED")
        if not seed:
            return list(self.WALKS)
        if seed == "kept":
            return list(self.KEPT)
        if seed == "random":
            seed = str(random.SystemRandom().randrange(1 << 31))
        steps = int(os.environ.get("TAMBLE_WALK_STEPS", "1000"))
        print("walking seed %s for %d steps" % (seed, steps), file=sys.stderr)
        return [(int(seed), steps)]

    def walk_each(self, kind):
        """Walks each seed with a walk of that kind, and tells how far and how long it went."""
        for seed, steps in self.walks():
            with self.subTest(seed=seed):
                started = time.monotonic()
                walk = kind(self, seed, steps, self.LANGUAGE)
                try:
                    walk.run()
                finally:
                    print("seed %s: %d steps in %.0f s" % (seed, len(walk.log), time.monotonic() - started),
                          file=sys.stderr)
                    if os.environ.get("TAMBLE_WALK_VERBOSE"):
                        print("\n".join(walk.log), file=sys.stderr)
                        if getattr(walk, "watch", None) is not None:
                            print("watched: %s" % {category: sorted(files)[:3] + [len(files)] for category, files
                                                   in walk.watch.files.items()}, file=sys.stderr)
                    walk.end()


class KeyboardWalk(Walks):

    def test_the_keyboard_walk_keeps_the_focus_shown_and_ringed_and_changes_only_what_was_pressed(self):
        self.walk_each(Walk)


class LaptopWalk(KeyboardWalk, SessionTestCase):
    WALKS = ((20240611, 200),)
    KEPT = ((548926506, 262),   # F10, Home, Ctrl+Y: the menu stayed open over the history's Back
            (906605691, 775),   # F10, Ctrl+Y: the same
            (1574998982, 702),  # a dropdown of the drawer, opened and chosen from by the keyboard
            (1749670088, 627),  # F10, Escape: the group's chip without its ring
            (168185239, 12),    # the settings over an open drawer, closed: its chip without its ring
            (1293305801, 213),  # the presets, Ctrl+Y, Escape, Return: the group's chip without its ring
            (1116225412, 815),  # the Quality slider: its ring looked for outside it, drawn at its edge
            (1887932318, 70),   # the same, reached by Tab from File size
            (2139844237, 241),  # the same
            (1916498890, 60),   # Paste from the menu bar: the group's chip, clicked before, without its ring
            (723838375, 256),   # the presets closed by Escape: the same
            (1687113222, 180),  # the editor's Advanced row in the presets window: its ring drawn inside it
            (123615047, 45),    # Space on Add another output: the new card pushed the button out of view
            (781366401, 860),   # Paste from the menu bar: a notice and a row above pushed the focused row out of view;
                                # then a run that ended with the keyboard's row below the list's foot
            (31337001, 80),     # Ctrl+V scrolls to what it brings; the presets' Save, Tab on to Discard Changes
            (48151623, 475),    # the same Tab, where no chip shows
            (90210417, 530),    # a file chooser closed: the toolkit's own record of its dialogs, not a setting
            (27182818, 270))    # Ctrl+V under the history: the queue comes back with the files it added


if __name__ == "__main__":
    main()
