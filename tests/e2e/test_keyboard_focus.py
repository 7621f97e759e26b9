"""The keyboard acts where the user looks: in a long list the focus is on screen, ringed, and reaches
every row."""

import os
import struct
import time
import zlib

import pyatspi

from tamble_e2e import SessionTestCase, collect, main, wait_for
from test_main_window import pixel, put_files_on_clipboard, row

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
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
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


class KeyboardFocusTest(SessionTestCase):

    def shows_ring(self, app, node):
        """Whether the focus ring is drawn at the control's left edge, halfway down (it stands just
        outside a control, just inside a row)."""
        x, y, _, height = extents(node)
        shot = app.screenshot("ring-%d" % time.monotonic_ns())
        try:
            return any(max(abs(a - b) for a, b in zip(pixel(shot, x + dx, y + height // 2), RING)) < 40
                       for dx in range(-4, 5))
        finally:
            os.remove(shot)

    def tab_until(self, app, window, wanted, limit=40):
        seen = []
        for _ in range(limit):
            app.key("Tab")
            node = focus_now(window)
            if wanted(node):
                return node
            seen.append("%s %r" % (node.getRoleName(), node.name))
        raise AssertionError("Tab never reached the control; it went through: " + ", ".join(seen))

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


if __name__ == "__main__":
    main()
