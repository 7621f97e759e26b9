"""The keyboard acts where the user looks: a screen over the queue (the history, a comparison) takes
the keys from it and gives the focus back when it closes, a fold or a removal leaves the focus on the
control that had it or on its nearest neighbour, and in a long list the focus is on screen, ringed, and
reaches every row. With the motion on, as users have it, and under reduced motion."""

import os
import re
import struct
import subprocess
import time
import zlib

import pyatspi

from tamble_e2e import SessionTestCase, collect, main, vanished, wait_for
from test_dialogs import stored_preset_names
from test_main_window import put_files_on_clipboard, row, rows

MAIN_TITLE = "Tamble"
# The focus ring is drawn in the accent colour of the light appearance.
RING = (0x62, 0x3F, 0xDB)
# The window's motion as users have it by default, and as the desktop's reduced motion asks.
MOTIONS = (("motion", {}), ("reduced motion", {"TAMBLE_REDUCE_MOTION": "1"}))


def song(path):
    """A second of a tone as MP3."""
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", path],
                   check=True, timeout=120)
    return path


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


def steady_extents(node, reads=5):
    """The place of a control once it has stopped moving (rows still growing in push it down): the
    same place read several times over."""
    seen = []

    def steady():
        seen.append(extents(node))
        return seen[-1] if len(seen) >= reads and len(set(seen[-reads:])) == 1 else None
    return wait_for(steady, 20, "%s %r to stand still" % (node.getRoleName(), node.name))


def inside(box, frame):
    return (box[2] > 0 and box[3] > 0 and box[0] >= frame[0] and box[1] >= frame[1]
            and box[0] + box[2] <= frame[0] + frame[2] and box[1] + box[3] <= frame[1] + frame[3])


def within(node, ancestor):
    while node is not None:
        if node == ancestor:
            return True
        node = node.parent
    return False


def group_headers(app, window):
    """The names of the queue's groups, from their headers (the drawer's pane bears its group's name
    too), in the order the tree lists them."""
    return [node.parent.name for node in app.find_all(name="Show or hide files", role="push button", within=window)]


def describe(node):
    try:
        return "%s %r at %s" % (node.getRoleName(), node.name, extents(node))
    except Exception:
        return "%s %r" % (node.getRoleName(), node.name)


class FocusChecks:
    """What the tests below share: where the focus is, whether its ring shows, files to work on."""

    def shows_ring(self, app, node, outside_only=False):
        """Whether the focus ring is drawn at the control's left edge, halfway down (it stands just
        outside a control, just inside a row): the screen's pixels there, read in one go. Outside only
        for a control that may be filled with the accent itself."""
        x, y, _, height = extents(node)
        width = 5 if outside_only else 9
        strip = self.session.run(["import", "-window", "root", "-crop",
                                  "%dx1+%d+%d" % (width, x - (5 if outside_only else 4), y + height // 2),
                                  "-depth", "8", "txt:-"], check=True).stdout.decode()
        colours = [tuple(int(code[i:i + 2], 16) for i in (0, 2, 4))
                   for code in re.findall(r"#([0-9A-Fa-f]{6})\b", strip)]
        self.assertEqual(len(colours), width, strip)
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

    def pasted(self, app, count=3, with_song=False):
        folder = os.path.join(self.session.root, "%s-%d" % (self.id().rsplit(".", 1)[-1], time.monotonic_ns()))
        os.makedirs(folder)
        files = [tiny_png(os.path.join(folder, "photo-%d.png" % i), i * 40) for i in range(count)]
        if with_song:
            files.append(song(os.path.join(folder, "song.mp3")))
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

    def settles_on(self, window, wanted, what):
        """The focused control once it is one that `wanted` accepts; fails naming where it is instead."""
        last = [None]

        def reached():
            node = focused_in(window)
            last[0] = node
            return node if node is not None and wanted(node) else None
        try:
            return wait_for(reached, 20, what)
        except AssertionError:
            raise AssertionError("the focus never came to %s: it is on %s"
                                 % (what, describe(last[0]) if last[0] is not None else "nothing"))

    def ringed_on_screen(self, app, window, node, what):
        # Read until it stands still there: a header made anew is placed a frame after it shows.
        try:
            wait_for(lambda: inside(extents(node), extents(window)), 10, "on screen")
        except AssertionError:
            self.fail("%s: %s, off the window at %s" % (what, describe(node), extents(window)))
        # The ring fades in with what it stands on.
        wait_for(lambda: self.shows_ring(app, node), 10, "the ring on %s (%s)" % (describe(node), what))


class KeyboardFocusTest(FocusChecks, SessionTestCase):

    def test_a_screen_over_the_queue_takes_its_keys_and_gives_the_focus_back(self):
        """The history and a comparison cover the queue: the focus moves into the screen on top, Space
        reaches none of the queue's controls, and the focus comes back, ringed, to the control it
        left. With the motion on and under reduced motion."""
        for motion, env in MOTIONS:
            app = self.start_app(env=env)
            window, _, names = self.pasted(app)
            for screen in ("history", "comparison"):
                with self.subTest(motion=motion, screen=screen):
                    if screen == "history":
                        held = self.row_control(app, window, "Remove")
                        app.key("ctrl+y")
                        cover = app.find(name="History", role="panel", within=window)
                    else:
                        held = self.row_control(app, window, "More")
                        app.key("Return")
                        app.key("Down", "Return")
                        cover = app.find(name=names[0], role="panel", within=window)
                    focus = self.settles_on(window, lambda node: within(node, cover) or node.name == "Back",
                                            "a control of the %s" % screen)
                    self.ringed_on_screen(app, window, focus, "%s, %s" % (motion, screen))
                    # Neither a screen reader's press nor Space reaches the hidden control: Space goes
                    # to the screen on top, whose focused button (Back, Done) closes it.
                    try:
                        app.do_action(held, "Press")
                    except AssertionError:
                        pass  # a covered control offers no action at all
                    app.key("space")
                    app.absent(name="Back", role="push button", within=window)
                    self.assertEqual(app.find_all(role="menu item", name="Remove from Queue"), [])
                    for name in names:
                        self.assertEqual(len(rows(app, window, name)), 1, "%s under the %s" % (name, screen))
                    back = self.settles_on(window, lambda node: (node.getRoleName(), node.name)
                                           == (held.getRoleName(), held.name), "%s %r" % (held.getRoleName(), held.name))
                    self.ringed_on_screen(app, window, back, "%s, back from the %s" % (motion, screen))
            app.kill()

    def test_a_row_pushed_out_of_view_under_a_screen_is_brought_back_into_view_with_the_focus(self):
        """The keyboard on the list's last row, at its foot, and a comparison over the queue; meanwhile
        a folder handed over brings a notice above the list, which moves that row below the list's
        foot. Back over the queue, the row is scrolled into view with the focus, ringed."""
        app = self.start_app()
        window, folder, names = self.pasted(app, 12)
        self.tab_until(app, window, lambda node: within(node, app.find(role="list", name=MAIN_TITLE, within=window)))
        app.key("End")
        self.settles_on(window, lambda node: (node.name or "").startswith(names[-1] + ","), "the last row")
        app.key("Return")
        cover = app.find(name=names[-1], role="panel", within=window)
        self.settles_on(window, lambda node: within(node, cover) or node.name == "Back", "a control of the comparison")
        empty = os.path.join(folder, "nothing here")
        os.makedirs(empty)
        second = self.start_app(args=[empty], home=app.home)
        self.assertEqual(second.wait_exit(30), 0, second.output())
        # The notice is made under the comparison, which hides it from a screen reader until the
        # queue shows again.
        def notice():
            found = []
            collect(window, lambda node: "has no files Tamble can convert" in (node.name or ""), found)
            return found
        wait_for(notice, what="the notice of the empty folder, under the comparison")
        app.key("Escape")
        app.absent(name="Back", role="push button", within=window)
        queue = app.find(role="list", name=MAIN_TITLE, within=window)
        back = self.settles_on(window, lambda node: (node.name or "").startswith(names[-1] + ",")
                               and inside(extents(node), extents(queue)), "the last row, in the list's view")
        self.ringed_on_screen(app, window, back, "the last row, back from the comparison")
        app.kill()

    def test_the_row_with_the_keyboard_stays_in_view_as_rows_and_a_notice_come_above_it(self):
        """The keyboard on the list's last row, the song's, the pointer away: a notice comes above the
        list (a folder handed over with nothing to convert), then more photos than the view holds are
        pasted into the group above. Each pushes the row down, and the list brings the new rows into
        view: the row is kept in view, with the focus and its ring."""
        app = self.start_app()
        window, folder, names = self.pasted(app, 5, with_song=True)
        self.tab_until(app, window, lambda node: within(node, app.find(role="list", name=MAIN_TITLE, within=window)))
        app.key("End")
        self.settles_on(window, lambda node: (node.name or "").startswith(names[-1] + ","), "the last row")
        self.session.xdotool("mousemove", self.session.width - 1, self.session.height - 1)
        empty = os.path.join(folder, "nothing here")
        os.makedirs(empty)
        # Into the photos' group, above the song's: more than the view holds.
        more = [tiny_png(os.path.join(folder, "more-%d.png" % i), 200 + i * 40) for i in range(12)]

        def notice():
            self.assertEqual(self.start_app(args=[empty], home=app.home).wait_exit(30), 0)
            wait_for(lambda: [
                node for node in app.find_all(within=window) if "has no files Tamble can convert" in (node.name or "")],
                what="the notice of the empty folder")

        def paste():
            put_files_on_clipboard(self.session, more)
            app.key("ctrl+v")
            # Not all of them show at once.
            wait_for(lambda: any(rows(app, window, os.path.basename(path)) for path in more), what="a pasted row")
        for what, bring in (("a notice above the list", notice), ("photos pasted above", paste)):
            bring()
            seen = []

            def steady():
                # Read afresh each time: the list may make the row anew as it scrolls.
                node = self.settles_on(window, lambda node: (node.name or "").startswith(names[-1] + ","), "the last row")
                seen.append((node, extents(node), extents(app.find(role="list", name=MAIN_TITLE, within=window))))
                return seen[-1] if len(seen) >= 5 and len({place[1:] for place in seen[-5:]}) == 1 else None
            held, box, view = wait_for(steady, 30, "the last row to stand still")
            self.assertTrue(inside(box, view), "the last row at %s, the list's view at %s, after %s" % (box, view, what))
            self.ringed_on_screen(app, window, held, "the last row, after %s" % what)
        app.kill()

    def test_the_drawer_name_field_under_the_history_takes_no_typing(self):
        for motion, env in MOTIONS:
            with self.subTest(motion):
                app = self.start_app(env=env)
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
                self.settles_on(window, lambda node: node.getRoleName() == "text", "the preset's name field")
                app.type_text("Seen")
                wait_for(lambda: field.queryText().getText(0, -1) == "Seen", 20,
                         "the field to read 'Seen' (it reads %r)" % field.queryText().getText(0, -1))
                app.key("Return")
                wait_for(lambda: "Seen" in stored_preset_names(app.home), what="the preset named in the field")
                self.assertNotIn("Ghost", stored_preset_names(app.home))
                app.kill()

    def test_return_converts_after_a_round_trip_to_the_history(self):
        for how, (motion, env) in ((how, motion) for how in ("mouse", "ctrl+y") for motion in MOTIONS):
            with self.subTest(how=how, motion=motion):
                app = self.start_app(env=env)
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
        # The first row is out of view, or gone: the list lets go of rows far out of view.
        try:
            self.assertFalse(inside(extents(first), extents(listed)))
        except Exception as error:
            if not vanished(error):
                raise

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


    def test_the_drawers_picker_has_the_focus_again_after_the_history_and_space_removes_nothing(self):
        """Two photos and a song, the photos' drawer open and its preset picker reached by Tab: Ctrl+Y
        and Escape give the focus back to the picker, ringed, as the queue fades back in (or at once
        under reduced motion); Space then opens the picker and no group leaves the queue."""
        for motion, env in MOTIONS:
            with self.subTest(motion):
                app = self.start_app(env=env)
                window, _, names = self.pasted(app, 2, with_song=True)
                app.press(app.find(name="Web Image", role="push button", within=window))
                picker = self.tab_until(app, window, lambda node: node.getRoleName() == "combo box"
                                        and (node.name or "").startswith("Preset"))
                app.key("ctrl+y")
                app.find(name="History", role="panel", within=window)
                app.key("Escape")
                app.absent(name="Back", role="push button", within=window)
                back = self.settles_on(window, lambda node: node.getRoleName() == "combo box", "the drawer's picker")
                self.assertEqual(back.name, picker.name)
                self.ringed_on_screen(app, window, back, motion)
                app.key("space")
                app.find(name="Web Image", role="menu item", within=window)
                app.key("Escape")
                for name in names:
                    self.assertEqual(len(rows(app, window, name)), 1, "%s after Space (%s)" % (name, motion))
                self.assertEqual(group_headers(app, window), ["Images", "Audio"])
                app.kill()

    def test_a_group_folded_with_space_keeps_the_focus_on_its_toggle(self):
        """Space on a group's fold toggle folds the group, the header is made anew, and the focus is on
        the new header's toggle, ringed: a second Space opens the same group again."""
        for motion, env in MOTIONS:
            with self.subTest(motion):
                app = self.start_app(env=env)
                window, _, names = self.pasted(app, 2, with_song=True)
                toggle = lambda group: (lambda node: node.name == "Show or hide files"
                                        and node.parent is not None and node.parent.name == group)
                # Folded by the pointer first, then the keyboard brought onto the toggle: Space opens
                # the group and the toggle keeps the focus, not a row the opening brought under it.
                app.click(wait_for(lambda: next((node for node in app.find_all(name="Show or hide files",
                                                                               within=window)
                                                 if toggle("Images")(node)), None), 20, "the photos' toggle"))
                wait_for(lambda: not rows(app, window, names[0]), 20, "the photos' group folded by a click")
                self.tab_until(app, window, toggle("Images"))
                app.key("space")
                wait_for(lambda: len(rows(app, window, names[0])) == 1, 20, "the photos' group opened after a click")
                held = self.settles_on(window, toggle("Images"), "the photos' toggle once opened after a click")
                self.ringed_on_screen(app, window, held, "%s, after a click" % motion)
                for fold, shown in (("folded", 0), ("opened", 1)):
                    app.key("space")
                    wait_for(lambda: len(rows(app, window, names[0])) == shown, 20, "the photos' group %s" % fold)
                    held = self.settles_on(window, toggle("Images"), "the photos' toggle once %s" % fold)
                    self.ringed_on_screen(app, window, held, "%s, %s" % (motion, fold))
                # Quick hands: three presses without a pause, each one counts (an odd number folds the
                # group, opens it again the second time); then a press held while the fold before it
                # is still being laid out, which counts as the key comes up.
                for fold, shown in (("folded by three quick presses", 0), ("opened by three quick presses", 1)):
                    app.key("space", "space", "space")
                    wait_for(lambda: len(rows(app, window, names[0])) == shown, 20, "the photos' group %s" % fold)
                    held = self.settles_on(window, toggle("Images"), "the photos' toggle once %s" % fold)
                    self.ringed_on_screen(app, window, held, "%s, %s" % (motion, fold))
                    self.assertEqual(len(rows(app, window, names[0])), shown, "%s, %s" % (motion, fold))
                app.key("space")
                self.session.xdotool("keydown", "space")
                wait_for(lambda: not rows(app, window, names[0]), 20, "the photos' group folded under the held key")
                self.session.xdotool("keyup", "space")
                wait_for(lambda: len(rows(app, window, names[0])) == 1, 20, "the photos' group opened by the held key")
                held = self.settles_on(window, toggle("Images"), "the photos' toggle once opened by the held key")
                self.ringed_on_screen(app, window, held, "%s, held" % motion)
                self.assertEqual(len(rows(app, window, "song.mp3")), 1)
                app.kill()

    def test_a_row_removed_by_the_keyboard_hands_the_focus_to_its_neighbour(self):
        """Remove pressed with Space: the focus goes to the row that came after the removed one, else
        the one before it, ringed; a group that leaves with its only row hands it to the rows above.
        Never to a Remove button."""
        for motion, env in MOTIONS:
            with self.subTest(motion):
                app = self.start_app(env=env)
                window, _, names = self.pasted(app, 3, with_song=True)
                listed = app.find(role="list", name=MAIN_TITLE, within=window)
                self.tab_until(app, window, lambda node: within(node, listed))
                # The first photo's row, its Remove: the next photo takes the focus.
                # The last photo's row: the photo before it. The song, alone in its group: the last photo.
                for keys, removed, neighbour in ((["Home", "Down"], names[0], names[1]),
                                                 (["Home", "Down", "Down"], names[2], names[1]),
                                                 (["End"], "song.mp3", names[1])):
                    app.key(*keys)
                    self.settles_on(window, lambda node: (node.name or "").startswith(removed + ","),
                                    "the row of %s" % removed)
                    self.tab_until(app, window, lambda node: node.name == "Remove")
                    app.key("space")
                    wait_for(lambda: not rows(app, window, removed), 20, "%s to leave" % removed)
                    held = self.settles_on(window, lambda node: (node.name or "").startswith(neighbour + ","),
                                           "the row of %s" % neighbour)
                    self.ringed_on_screen(app, window, held, "%s, after %s" % (motion, removed))
                self.assertEqual(app.find_all(name="Audio", role="panel", within=window), [])
                self.assertEqual(len(rows(app, window, names[1])), 1)
                app.kill()

    def test_a_window_over_the_queue_leaves_the_focus_where_it_was_and_a_menu_gives_back_its_ring(self):
        """The keyboard on a row's Remove, the settings opened over the main window and closed with
        Escape: the focus is on that Remove again, ringed (not moved to its neighbour while the window
        was behind). Shift+Tab to More, its menu opened with Return and closed with Escape: More has
        the focus again, ringed; opened again and covered by the history, the menu closes, and More
        has the focus again, ringed, once the history closes."""
        app = self.start_app()
        window, _, names = self.pasted(app, 2)
        self.row_control(app, window, "More")
        app.key("Tab")
        remove = self.settles_on(window, lambda node: node.name == "Remove", "the row's Remove")
        app.key("ctrl+comma")
        app.window("Settings")
        app.key("Escape")
        wait_for(lambda: not any((shown.name or "") == "Settings" and shown.getState().contains(pyatspi.STATE_SHOWING)
                                 for shown in app.windows()), 20, "the settings to close")
        held = self.settles_on(window, lambda node: node.name == "Remove" and extents(node) == extents(remove),
                               "the row's Remove, once the settings closed")
        self.ringed_on_screen(app, window, held, "after the settings")
        app.key("shift+Tab")
        more = self.settles_on(window, lambda node: node.name == "More", "the row's More")
        app.key("Return")
        self.settles_on(window, lambda node: node.getRoleName() in ("popup menu", "menu item"), "the row's menu")
        app.key("Escape")
        back = self.settles_on(window, lambda node: node.name == "More" and extents(node) == extents(more),
                               "the row's More, once its menu closed")
        self.ringed_on_screen(app, window, back, "after the menu")
        # Its menu open, the history covers the queue: the menu closes with it, rather than standing
        # over the history with the keys, and is not there again when the queue comes back.
        app.key("Return")
        self.settles_on(window, lambda node: node.getRoleName() in ("popup menu", "menu item"), "the row's menu")
        app.key("ctrl+y")
        history = app.find(name="History", role="panel", within=window)
        focus = self.settles_on(window, lambda node: within(node, history) or node.name == "Back",
                                "a control of the history")
        self.ringed_on_screen(app, window, focus, "the history over a row's menu")
        self.assertEqual(app.find_all(role="menu item", name="Remove from Queue"), [])
        app.key("Escape")
        app.absent(name="Back", role="push button", within=window)
        back = self.settles_on(window, lambda node: node.name == "More" and extents(node) == extents(more),
                               "the row's More, once the history closed")
        self.ringed_on_screen(app, window, back, "after the history")
        self.assertEqual(app.find_all(role="menu item", name="Remove from Queue"), [])
        self.assertEqual(sum(len(rows(app, window, name)) for name in names), 2)
        app.kill()

    def test_after_the_onboarding_is_finished_by_the_keyboard_the_main_window_has_a_ringed_focus(self):
        """Return through the onboarding's steps and on Get Started: the main window comes with one of
        its controls focused and ringed, so the keyboard goes on where the user looks."""
        for motion, env in MOTIONS:
            with self.subTest(motion):
                app = self.start_app(onboarded=False, env=env)
                onboarding = app.window("Welcome")
                app.focus("Welcome")
                app.find(name="Continue", role="push button", within=onboarding)
                for _ in range(3):
                    app.key("Return")
                app.find(name="Get Started", role="push button")
                app.key("Return")
                window = app.window(MAIN_TITLE)
                app.absent(name="Get Started", role="push button")
                held = self.settles_on(window, lambda node: True, "a control of the main window")
                self.ringed_on_screen(app, window, held, motion)
                app.kill()

if __name__ == "__main__":
    main()
