"""The keyboard acts where the user looks: a screen over the queue (the history, a comparison) takes
the keys from it and gives the focus back when it closes, and in a long list the focus is on screen,
ringed, and reaches every row."""

import os
import re
import struct
import time
import zlib

import pyatspi

from tamble_e2e import SessionTestCase, collect, main, wait_for
from test_dialogs import stored_preset_names
from test_main_window import put_files_on_clipboard, row, rows

MAIN_TITLE = "Tamble"
# The focus ring is drawn in the accent colour of the light appearance.
RING = (0x62, 0x3F, 0xDB)


def tiny_png(path, shade=0):
    """A 4 x 4 grey picture: quick to write, to read and to convert."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    pixels = b"".join(b"\0" + bytes([shade % 256]) * 4 for _ in range(4))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 0, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(pixels)) + chunk(b"IEND", b""))
    return path


def focused_in(window):
    """The control with the keyboard focus: the innermost focused node."""
    found = []
    collect(window, lambda node: node.getState().contains(pyatspi.STATE_FOCUSED), found)
    return found[-1] if found else None


def focus_now(window):
    return wait_for(lambda: focused_in(window), timeout=10, what="a focused control")


def extents(node):
    def component():
        try:
            return node.queryComponent()
        except NotImplementedError:
            # Now and then a control reached early is cached without its interfaces: ask again.
            node.clear_cache()
            return None
    box = wait_for(component, 10, "the place of %s %r" % (node.getRoleName(), node.name)).getExtents(
        pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def inside(box, frame):
    return (box[2] > 0 and box[3] > 0 and box[0] >= frame[0] and box[1] >= frame[1]
            and box[0] + box[2] <= frame[0] + frame[2] and box[1] + box[3] <= frame[1] + frame[3])


def within(node, ancestor):
    while node is not None:
        if node == ancestor:
            return True
        node = node.parent
    return False


def describe(node):
    try:
        return "%s %r at %s" % (node.getRoleName(), node.name, extents(node))
    except Exception:
        return "%s %r" % (node.getRoleName(), node.name)


class FocusChecks:
    """What the tests below share: where the focus is, whether its ring shows, files to work on."""

    def shows_ring(self, app, node):
        """Whether the focus ring is drawn at the control's left edge, halfway down (it stands just
        outside a control, just inside a row): the screen's pixels there, read in one go."""
        x, y, _, height = extents(node)
        strip = self.session.run(["import", "-window", "root", "-crop", "9x1+%d+%d" % (x - 4, y + height // 2),
                                  "-depth", "8", "txt:-"], check=True).stdout.decode()
        colours = [tuple(int(code[i:i + 2], 16) for i in (0, 2, 4))
                   for code in re.findall(r"#([0-9A-Fa-f]{6})\b", strip)]
        self.assertEqual(len(colours), 9, strip)
        return any(max(abs(a - b) for a, b in zip(colour, RING)) < 40 for colour in colours)

    def tab_until(self, app, window, wanted, limit=40):
        seen = []
        for _ in range(limit):
            app.key("Tab")
            node = focus_now(window)
            if wanted(node):
                return node
            seen.append("%s %r" % (node.getRoleName(), node.name))
        raise AssertionError("Tab never reached the control; it went through: " + ", ".join(seen))

    def pasted(self, app, count=3):
        folder = os.path.join(self.session.root, "%s-%d" % (self.id().rsplit(".", 1)[-1], time.monotonic_ns()))
        os.makedirs(folder)
        files = [tiny_png(os.path.join(folder, "photo-%d.png" % i), i * 40) for i in range(count)]
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, files)
        app.key("ctrl+v")
        for path in files:
            row(app, window, os.path.basename(path))
        return window, folder, [os.path.basename(path) for path in files]

    def row_control(self, app, window, name):
        """Moves the focus onto the first row's control of this name, by keys alone: into the list,
        down onto the row, then along its controls."""
        self.tab_until(app, window, lambda node: within(node, app.find(role="list", name=MAIN_TITLE, within=window)))
        app.key("Home", "Down")
        return self.tab_until(app, window, lambda node: node.name == name and node.getRoleName() == "push button")


class KeyboardFocusTest(FocusChecks, SessionTestCase):

    def test_a_screen_over_the_queue_takes_its_keys_and_gives_the_focus_back(self):
        """The history and a comparison cover the queue: the focus moves into the screen on top, Space
        reaches none of the queue's controls, and the focus comes back, ringed, to the control it
        left."""
        app = self.start_app()
        window, _, names = self.pasted(app)
        for screen in ("history", "comparison"):
            with self.subTest(screen):
                if screen == "history":
                    held = self.row_control(app, window, "Remove")
                    app.key("ctrl+y")
                    cover = app.find(name="History", role="panel", within=window)
                else:
                    held = self.row_control(app, window, "More")
                    app.key("Return")
                    app.key("Down", "Return")
                    cover = app.find(name=names[0], role="panel", within=window)
                focus = focus_now(window)
                self.assertTrue(within(focus, cover) or focus.name == "Back",
                                "the focus under the %s: %s" % (screen, describe(focus)))
                # Neither a screen reader's press nor Space reaches the hidden control: Space goes to
                # the screen on top, whose focused button (Back, Done) closes it.
                try:
                    app.do_action(held, "Press")
                except AssertionError:
                    pass  # a covered control offers no action at all
                app.key("space")
                app.absent(name="Back", role="push button", within=window)
                self.assertEqual(app.find_all(role="menu item", name="Remove from Queue"), [])
                for name in names:
                    self.assertEqual(len(rows(app, window, name)), 1, "%s under the %s" % (name, screen))
                back = focus_now(window)
                self.assertEqual((back.getRoleName(), back.name), (held.getRoleName(), held.name))
                self.assertTrue(inside(extents(back), extents(window)), describe(back))
                self.assertTrue(self.shows_ring(app, back), "no ring on %s" % describe(back))

    def test_the_drawer_name_field_under_the_history_takes_no_typing(self):
        app = self.start_app()
        window, _, _ = self.pasted(app, 1)
        app.press(app.find(name="Web Image", role="push button", within=window))
        app.press(app.find(name="File size", role="radio button", within=window))
        app.press(app.find(name="Save as New Preset…", role="push button", within=window))
        field = app.find(name="Preset name", role="text", within=window)
        app.key("ctrl+y")
        app.find(name="History", role="panel", within=window)
        app.type_text("Ghost")
        app.key("Escape")
        app.absent(name="Back", role="push button", within=window)
        # Back over the queue, the field has the focus again: what is typed there goes in.
        app.type_text("Seen")
        wait_for(lambda: field.queryText().getText(0, -1) == "Seen", 20,
                 "the field to read 'Seen' (it reads %r)" % field.queryText().getText(0, -1))
        app.key("Return")
        wait_for(lambda: "Seen" in stored_preset_names(app.home), what="the preset named in the field")
        self.assertNotIn("Ghost", stored_preset_names(app.home))

    def test_return_converts_after_a_round_trip_to_the_history(self):
        for how in ("mouse", "ctrl+y"):
            with self.subTest(how):
                app = self.start_app()
                window, folder, _ = self.pasted(app, 2)
                if how == "mouse":
                    app.press(app.find(name="History", role="push button", within=window))
                else:
                    app.key("ctrl+y")
                app.find(name="Back", role="push button", within=window)
                app.key("Escape")
                app.absent(name="Back", role="push button", within=window)
                app.key("Return")
                app.find(name="Done", role="push button", within=window)
                self.assertEqual(app.find_all(name="Back", role="push button", within=window), [])
                wait_for(lambda: len(os.listdir(folder)) > 2, what="the outputs beside the photos")
                app.kill()

    def test_in_a_long_list_the_focus_stays_on_screen_and_reaches_every_row(self):
        folder = os.path.join(self.session.root, "long")
        os.makedirs(folder)
        count = 1000
        for i in range(count):
            tiny_png(os.path.join(folder, "f%04d.png" % i), i)
        app = self.start_app()
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, [folder])
        app.key("ctrl+v")
        first = row(app, window, "f0000.png")
        listed = app.find(role="list", name=MAIN_TITLE, within=window)

        # Scrolled to the end by dragging the scroll bar's handle down.
        bar = app.find(role="scroll bar", within=window)
        x, y, width, height = extents(bar)
        self.session.xdotool("mousemove", "--sync", x + width // 2, y + 20)
        self.session.xdotool("mousedown", 1)
        self.session.xdotool("mousemove", "--sync", x + width // 2, y + height + 200)
        self.session.xdotool("mouseup", 1)
        last = row(app, window, "f%04d.png" % (count - 1))
        wait_for(lambda: inside(extents(last), extents(listed)), 20, "the last row in view")
        self.assertFalse(inside(extents(first), extents(listed)))

        def on_screen(node):
            box = extents(node)
            return inside(box, extents(listed)) and inside(box, extents(window))

        entered = self.tab_until(app, window, lambda node: within(node, listed))
        self.assertTrue(on_screen(entered), "Tab went into the list at " + describe(entered))
        self.assertTrue(self.shows_ring(app, entered), "no ring on " + describe(entered))

        # Home and End go to the list's ends, arrows from row to row, each in view and ringed.
        for keys, wanted in ((["Home"], None), (["End"], count - 1), (["Up"], count - 2), (["Up"] * 3, count - 5),
                             (["Down"], count - 4)):
            with self.subTest(keys=keys):
                app.key(*keys)
                if wanted is None:
                    node = wait_for(lambda: (lambda n: n if n.name == "Show or hide files" else None)(
                        focus_now(window)), 10, "the focus on the group's header")
                else:
                    name = "f%04d.png," % wanted
                    node = wait_for(lambda: (lambda n: n if (n.name or "").startswith(name) else None)(
                        focus_now(window)), 10, "the focus on the row of " + name)
                self.assertTrue(on_screen(node), describe(node))
                self.assertTrue(self.shows_ring(app, node), "no ring on " + describe(node))
                if wanted == count - 1:
                    neighbour = row(app, window, "f%04d.png" % (count - 2))
                    self.assertFalse(self.shows_ring(app, neighbour), "a ring on " + describe(neighbour))


if __name__ == "__main__":
    main()
