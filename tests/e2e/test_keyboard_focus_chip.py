"""A group's chip (in its header: it opens the group's drawer) and the keyboard, on a laptop's screen:
reached by the keyboard, also after the pointer once clicked it, the chip has the focus with its ring
again after each screen that opens over it closes (the settings, the presets, the history, the menu
bar, its drawer, the settings over its open drawer), by Escape and by the screen's own close; clicked
by the pointer, the chip takes no focus and shows no ring after a screen over it. (A session of its
own: this process reads one session's accessibility tree.)"""

import re

import pyatspi

from tamble_e2e import Session, SessionTestCase, main, wait_for
from test_keyboard_focus import FocusChecks, describe, extents, steady_extents, within
from test_main_window import rows

CHIP = "Web Image"
TOGGLE = "Show or hide files"


def is_chip(node):
    """The photos' group's chip: a push button of that name beside its header's fold toggle."""
    parent = node.parent
    return (node.getRoleName() == "push button" and node.name == CHIP and parent is not None
            and any((parent.getChildAtIndex(i).name or "") == TOGGLE for i in range(parent.childCount)
                    if parent.getChildAtIndex(i) is not None))


class GroupChipFocus(FocusChecks, SessionTestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = Session(1366, 768)
        cls.session.start()

    def ring_beside(self, node):
        """Whether the ring is drawn just left of the chip: filled with the accent while its drawer is
        open, the chip's ring is looked for outside it only."""
        return self.shows_ring(None, node, outside_only=True)

    def click(self, app, node):
        """Clicks the control, then takes the pointer out of the way: no tooltip stands over what is
        looked at next."""
        app.click(node)
        self.session.xdotool("mousemove", self.session.width - 1, self.session.height - 1)

    def chip(self, app, window):
        return wait_for(lambda: next((node for node in app.find_all(name=CHIP, role="push button", within=window)
                                      if is_chip(node)), None), 20, "the photos' chip")

    def closed_window(self, app, title):
        wait_for(lambda: not any((shown.name or "").startswith(title) and shown.getState().contains(pyatspi.STATE_SHOWING)
                                 for shown in app.windows()), 20, "the %s window to close" % title)

    # What opens over the chip and closes again, each as (what, run): the screen is opened by its
    # shortcut with the chip focused, and closed by Escape or by its own close.
    def screens(self, app, window):
        # Screenshots of the chip with its drawer open, numbered across the test's programs.
        self.shots = getattr(self, "shots", 0)

        def settings(close):
            def run():
                app.key("ctrl+comma")
                self.settles_on(app.window("Settings"), lambda node: True, "a control of the settings")
                app.key(close)
                self.closed_window(app, "Settings")
            return run

        def presets(close):
            def run():
                app.key("shift+ctrl+p")
                self.settles_on(app.window("Presets"), lambda node: True, "a control of the presets")
                app.key(close)
                self.closed_window(app, "Presets")
            return run

        def history(close):
            def run():
                app.key("ctrl+y")
                history = app.find(name="History", role="panel", within=window)
                self.settles_on(window, lambda node: within(node, history) or node.name == "Back",
                                "a control of the history")
                if close == "Back":
                    self.click(app, app.find(name="Back", role="push button", within=window))
                else:
                    app.key(close)
                app.absent(name="Back", role="push button", within=window)
            return run

        def menu_bar():
            app.key("F10")
            self.settles_on(window, lambda node: node.getRoleName() == "menu item", "the menu's first item")
            app.key("Escape")
            wait_for(lambda: not app.find_all(role="popup menu"), 20, "the menu to close")

        def drawer(close, over=None):
            def run():
                app.key("space")
                closer = app.find(name="Close", role="push button", within=window)
                if over:
                    over()
                    # Back over the window, the drawer is still open and the chip, filled, has the
                    # focus with its ring.
                    held = self.settles_on(window, is_chip, "the chip, with its drawer open")
                    try:
                        wait_for(lambda: self.ring_beside(held), 10, "the ring on %s with its drawer open"
                                 % describe(held))
                    finally:
                        self.session.screenshot("chip-focus-drawer-open-%d" % self.shots)
                        self.shots += 1
                if close == "Close":
                    self.click(app, closer)
                else:
                    app.key(close)
                app.absent(name="Close", role="push button", within=window)
            return run

        return (("the settings, Escape", settings("Escape")), ("the settings, its close button", settings("alt+F4")),
                ("the presets, Escape", presets("Escape")), ("the presets, its close button", presets("alt+F4")),
                ("the history, Escape", history("Escape")), ("the history, Back", history("Back")),
                ("the menu bar, Escape", menu_bar),
                ("the drawer, Escape", drawer("Escape")), ("the drawer, its Close", drawer("Close")),
                ("the settings over the open drawer", drawer("Escape", over=settings("Escape"))),
                ("the menu bar over the open drawer", drawer("Close", over=menu_bar)))

    def test_the_chip_the_keyboard_reached_has_its_ring_back_after_each_screen_over_it(self):
        """Tab onto the chip (at first, or after the pointer opened and closed its drawer): after each
        screen over it closes, the chip has the focus again, on the screen and ringed, and the queue
        keeps its files."""
        for start in ("keyboard", "clicked before"):
            app = self.start_app()
            try:
                window, _, names = self.pasted(app, 2, with_song=True)
                if start == "clicked before":
                    self.click(app, self.chip(app, window))
                    self.click(app, app.find(name="Close", role="push button", within=window))
                    app.absent(name="Close", role="push button", within=window)
                self.tab_until(app, window, is_chip)
                for what, run in self.screens(app, window):
                    with self.subTest(start=start, screen=what):
                        before = steady_extents(self.chip(app, window))
                        run()
                        held = self.settles_on(window, lambda node: is_chip(node) and extents(node) == before,
                                               "the chip, once %s closed" % what)
                        shot = "chip-focus-%s-%s" % (start, what)
                        try:
                            wait_for(lambda: self.ring_beside(held), 10, "the ring on %s (%s, %s)"
                                     % (describe(held), start, what))
                        finally:
                            self.session.screenshot(re.sub(r"[^a-z0-9]+", "-", shot.lower()))
                        for name in names:
                            self.assertEqual(len(rows(app, window, name)), 1, "%s after %s" % (name, what))
            finally:
                app.kill()

    def test_the_chip_clicked_takes_no_focus_and_shows_no_ring_after_a_screen_over_it(self):
        """The pointer opens the drawer from the chip: the chip does not take the focus, nor does it
        after the settings or the history over it close; Tab then moves a ringed focus on."""
        app = self.start_app()
        window, _, _ = self.pasted(app, 2, with_song=True)
        self.click(app, self.chip(app, window))
        app.find(name="Close", role="push button", within=window)
        for what, keys in (("clicked", ()), ("the settings", ("ctrl+comma", "Escape")),
                           ("the history", ("ctrl+y", "Escape"))):
            with self.subTest(what):
                if keys:
                    app.key(keys[0])
                    if keys[0] == "ctrl+comma":
                        app.window("Settings")
                        app.key(keys[1])
                        self.closed_window(app, "Settings")
                    else:
                        app.find(name="Back", role="push button", within=window)
                        app.key(keys[1])
                        app.absent(name="Back", role="push button", within=window)
                focus = self.settles_on(window, lambda node: True, "a control of the main window")
                chip = self.chip(app, window)
                self.assertFalse(is_chip(focus), "the clicked chip has the focus after %s" % what)
                self.assertFalse(chip.getState().contains(pyatspi.STATE_FOCUSED), what)
                self.assertFalse(self.ring_beside(chip), "a ring on the clicked chip after %s" % what)
        app.key("Tab")
        moved = self.settles_on(window, lambda node: node.getRoleName() != "list", "a control after Tab")
        self.ringed_on_screen(app, window, moved, "Tab after the click")
        app.kill()


if __name__ == "__main__":
    main()
