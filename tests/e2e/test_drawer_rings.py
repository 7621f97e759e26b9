"""A group's drawer worked by Tab alone on a laptop's screen in English (test_drawer_rings_full_hd.py
walks a full-HD screen in German; one screen a file, as this process reads one session's accessibility
tree): every control Tab stops at in the drawer (its Close, the preset's dropdown, the format's and the
privacy's, the quality's radio pair with the slider or the size to fit under, the dimensions and their
field, the advanced group's switches, dropdowns and fields, a song's bitrates) stands wholly in the
drawer's view with its ring drawn, read from the screen as the keyboard walks read it, and the control
Tab left shows no ring any more."""

import os
import time

from tamble_e2e import ScreenPixels, Session, SessionTestCase, main, wait_for
from test_keyboard_focus import FocusChecks, describe, extents, focus_now, inside, song, tiny_png, within
from test_keyboard_walk import TOGGLE, REMOVES_GROUP, children, ring_shows, texts
from test_main_window import copy, put_files_on_clipboard, row

CLOSE = texts("drawer.close")
ADVANCED = texts("editor.section.advanced")
BY_SIZE = texts("editor.quality.by_size")
IMAGES = texts("main.group.images")
AUDIO = texts("main.group.audio")
VIDEOS = texts("main.group.videos")
PDFS = texts("main.group.pdfs")
ADD_ANOTHER = texts("job.output.add_another")
REMOVE_OUTPUT = texts("inspector.output.remove")


class DrawerRings(FocusChecks):
    """The drawer's rings on one screen and in one language; a subclass names them."""

    WIDTH, HEIGHT = 1366, 768
    LANGUAGE = "en"

    @classmethod
    def setUpClass(cls):
        cls.session = Session(cls.WIDTH, cls.HEIGHT)
        cls.session.start()
        cls.screen = ScreenPixels(cls.session.env["DISPLAY"])

    @classmethod
    def tearDownClass(cls):
        cls.screen.close()
        super().tearDownClass()

    def opened(self, app, window, groups):
        """The drawer of the group whose header bears one of these names, opened by its chip."""
        chip = wait_for(lambda: next((node for node in app.find_all(role="push button", within=window)
                                      if node.parent is not None and (node.parent.name or "") in groups
                                      and any((kid.name or "") in TOGGLE for kid in children(node.parent))
                                      and (node.name or "") not in TOGGLE | REMOVES_GROUP), None),
                        what="the chip of the group %s" % sorted(groups))
        app.press(chip)
        return wait_for(lambda: next((node for node in app.find_all(role="panel", within=window)
                                      if (node.name or "") in groups
                                      and any((kid.name or "") in CLOSE for kid in children(node))), None),
                        what="the drawer of %s" % sorted(groups))

    def view_of(self, pane, node):
        """What the drawer shows of the control: its scrolled part, or the drawer as a whole for what
        stands above it (its Close)."""
        at = node
        while at is not None and at.parent != pane:
            at = at.parent
        return extents(at if at is not None and at.getRoleName() == "panel" else pane)

    def ringed_in_view(self, app, window, pane, node, what):
        shot = "drawer-rings-%s-%s-%d" % (self.LANGUAGE, self.WIDTH, time.monotonic_ns())

        def right():
            box = extents(node)
            return inside(box, self.view_of(pane, node)) and ring_shows(self.screen, node, self.WIDTH, self.HEIGHT)
        try:
            # The ring fades in, and the drawer scrolls to the control.
            wait_for(right, 10, "the ring")
        except AssertionError:
            path = self.session.screenshot(shot)
            view = self.view_of(pane, node)
            raise AssertionError("%s: %s, the drawer's view at %s: %s (%s)" % (
                what, describe(node), view, "no ring" if inside(extents(node), view) else "out of view", path))

    def unringed(self, node, what):
        try:
            wait_for(lambda: not ring_shows(self.screen, node, self.WIDTH, self.HEIGHT), 10, "no ring")
        except AssertionError:
            raise AssertionError("%s: a ring still on %s, the focus gone from it" % (what, describe(node)))

    def walk_drawer(self, app, window, pane, what, on_stop=None, from_close=True):
        """Tab to the drawer's Close (or on from where the focus is) and through the drawer until the
        focus leaves it; answers the controls it stopped at, by role and name."""
        if from_close:
            node = self.tab_until(app, window, lambda node: within(node, pane) and (node.name or "") in CLOSE,
                                  limit=80)
        else:
            left = focus_now(window)
            app.key("Tab")
            node = wait_for(lambda: (lambda now: now if now != left else None)(focus_now(window)), 10,
                            "the focus past %s" % describe(left))
        stops = []
        for _ in range(60):
            self.ringed_in_view(app, window, pane, node, "%s, after %s" % (what, ", ".join(
                "%s %r" % stop for stop in stops[-3:]) or "nothing"))
            stops.append((node.getRoleName(), node.name or ""))
            if on_stop is not None:
                on_stop(node)
            app.key("Tab")
            left = node
            node = wait_for(lambda: (lambda now: now if now != left else None)(focus_now(window)), 10,
                            "the focus past %s" % describe(left))
            self.unringed(left, what)
            if not within(node, pane):
                return stops
        raise AssertionError("Tab never left the drawer: %s" % stops)

    def test_tab_through_the_drawer_shows_every_control_in_view_with_its_ring(self):
        folder = os.path.join(self.session.root, "files-%d" % time.monotonic_ns())
        os.makedirs(folder)
        files = [tiny_png(os.path.join(folder, "photo-%d.png" % i), 60 * i) for i in range(2)]
        files.append(song(os.path.join(folder, "song.mp3")))
        files.append(copy("media/h264_aac.mp4", folder, "clip.mp4"))
        files.append(copy("pdf/plain.pdf", folder, "plain.pdf"))
        app = self.start_app(defaults={"tamble.uiLanguage": self.LANGUAGE})
        window = app.window("Tamble")
        app.focus("Tamble")
        put_files_on_clipboard(self.session, files)
        app.key("ctrl+v")
        for path in files:
            row(app, window, os.path.basename(path))

        for name, group, kinds in (("photos", IMAGES, {"slider", "text", "check box"}),
                                   ("song", AUDIO, {"radio button"}),
                                   ("video", VIDEOS, {"radio button", "text"}), ("PDF", PDFS, set())):
            with self.subTest(group=name):
                pane = self.opened(app, window, group)

                def open_advanced(node):
                    if (node.name or "") not in ADVANCED or node.getRoleName() != "push button":
                        return
                    # Tab goes into the group once it shows (a group left open before closes first).
                    for _ in range(2):
                        shown = len(app.find_all(role="combo box", within=pane))
                        app.key("space")
                        now = wait_for(lambda: (lambda count: count if count != shown else None)(
                            len(app.find_all(role="combo box", within=pane))), 10, "the advanced group shown")
                        if now > shown:
                            return
                stops = self.walk_drawer(app, window, pane, name, open_advanced)
                roles = {role for role, _ in stops}
                self.assertLessEqual({"push button", "combo box"} | kinds, roles, stops)
                self.assertTrue(any(name in ADVANCED for _, name in stops), stops)
                if group is not IMAGES:
                    continue
                # The pair's other half: the size to fit under in place of the slider.
                radio = self.tab_until(app, window, lambda node: within(node, pane) and (node.name or "") in BY_SIZE
                                       and node.getRoleName() == "radio button", limit=80)
                app.key("space")
                self.ringed_in_view(app, window, pane, radio, "%s, the file size chosen" % name)
                stops = self.walk_drawer(app, window, pane, "%s, by file size" % name, from_close=False)
                self.assertEqual(stops[0][0], "combo box", stops)
                self.assertNotIn("slider", {role for role, _ in stops})
                # Space on Add another output opens a new card above the button: the button keeps the
                # keyboard, in view and ringed, however far the cards push it down.
                add = self.tab_until(app, window, lambda node: within(node, pane) and (node.name or "") in ADD_ANOTHER
                                     and node.getRoleName() == "push button", limit=80)
                for press in range(2):
                    # The drawer scrolled to its foot by the wheel, the button at the bottom of the view.
                    x, y, width, height = extents(pane)
                    self.session.xdotool("mousemove", x + width // 2, y + height // 2)
                    self.session.xdotool("click", "--repeat", "12", "--delay", "30", "5")
                    self.session.xdotool("mousemove", self.WIDTH - 1, self.HEIGHT - 1)
                    self.ringed_in_view(app, window, pane, add, "%s, the drawer scrolled to its foot" % name)
                    cards = len([node for node in app.find_all(role="push button", within=pane)
                                 if (node.name or "") in REMOVE_OUTPUT])
                    app.key("space")
                    wait_for(lambda: len([node for node in app.find_all(role="push button", within=pane)
                                          if (node.name or "") in REMOVE_OUTPUT]) > cards, 10, "another output")
                    focused = focus_now(window)
                    self.assertEqual((focused.getRoleName(), focused.name), ("push button", add.name))
                    self.ringed_in_view(app, window, pane, add, "%s, output %d added" % (name, press + 2))


class LaptopDrawerRings(DrawerRings, SessionTestCase):
    pass


if __name__ == "__main__":
    main()
