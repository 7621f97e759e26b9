"""The focus goes back where the user was: to the control that opened what closed, or to the field
being typed in, never on to a neighbour the user did not aim at. A click on a control of a sidebar
takes the focus there, and Up and Down walk the sidebar. With the motion on, as users have it."""

import pyatspi

from tamble_e2e import SessionTestCase, main, wait_for
from tamble_e2e import ScreenPixels
from test_keyboard_focus import RING, FocusChecks, describe, extents, focus_now, within
from test_keyboard_walk import TOGGLE, texts
from test_drawer_rings import DrawerRings, IMAGES

GENERAL = texts("settings.section.general")
PERMISSIONS = texts("settings.section.permissions")
ABOUT = texts("settings.section.about")
CONTINUE = texts("onboarding.next")
TRANSFER = texts("settings.presets.transfer")
EXPORT = texts("settings.presets.export")
NAME_FIELD = texts("preset.editor.name")
SAVE_AS = texts("editor.output.save_as")
PRESET_NAME = texts("editor.output.preset_name")
REMOVES = texts("permissions.action.remove")


def selected(node):
    return node.getState().contains(pyatspi.STATE_SELECTED)


class FocusReturnTest(FocusChecks, SessionTestCase):

    def focus_is(self, window, wanted, what):
        """Waits for the focus to come to a control `wanted` accepts, and for it to stay there."""
        node = self.settles_on(window, wanted, what)
        # Where the focus is a moment later: a keeper that moves it on does so within a few frames.
        for _ in range(5):
            now = focus_now(window)
            self.assertTrue(wanted(now), "the focus went on from %s to %s" % (what, describe(now)))
        return node

    def test_the_settings_sidebar_takes_the_focus_from_the_pointer_and_walks_with_up_and_down(self):
        app = self.start_app()
        app.window("Tamble")
        app.focus("Tamble")
        app.key("ctrl+comma")
        settings = app.window("Settings")
        self.focus_is(settings, lambda node: (node.name or "") in GENERAL, "General")
        tabs = {name: app.find(name=name, role="page tab", within=settings) for name in ("About", "Permissions")}
        for name in ("About", "Permissions"):
            with self.subTest(clicked=name):
                app.press(tabs[name])
                wait_for(lambda: selected(tabs[name]), 10, "%s selected" % name)
                self.focus_is(settings, lambda node: node.name == name, "the %s tab clicked" % name)
        # The sections stand one under the other: Down and Up go along them, and show each.
        for key, name in (("Down", "About"), ("Up", "Permissions"), ("Up", "General"), ("Up", "General")):
            with self.subTest(key=key, to=name):
                app.key(key)
                now = self.focus_is(settings, lambda node: node.name == name, "%s to %s" % (key, name))
                wait_for(lambda: selected(now), 10, "%s selected" % name)
                self.ringed_on_screen(app, settings, now, "%s to %s" % (key, name))

    def test_continue_clicked_in_the_onboarding_leaves_the_focus_on_continue(self):
        """The keyboard in a step's dropdown, Continue clicked: the step goes with the focus, which
        stays with Continue, never on a control of the next step or on Back."""
        app = self.start_app(onboarded=False)
        window = app.window("Welcome")
        app.press(app.find(name="Continue", role="push button", within=window))
        wait_for(lambda: app.find_all(name="Back", role="push button", within=window), 10, "the second step")
        self.tab_until(app, window, lambda node: node.getRoleName() == "combo box")
        app.press(app.find(name="Continue", role="push button", within=window))
        self.focus_is(window, lambda node: (node.name or "") in CONTINUE, "Continue, clicked")
        # Return goes on, as the focused Continue says, never back.
        app.key("Return")
        wait_for(lambda: app.find_all(name="Get Started", role="push button", within=window), 10,
                 "the last step after Return")

    def test_the_presets_window_gives_the_focus_back_to_what_opened_a_chooser_or_a_question(self):
        app = self.start_app()
        app.window("Tamble")
        app.focus("Tamble")
        app.key("ctrl+shift+p")
        presets = app.window("Presets")
        wait_for(lambda: app.find_all(name="Web Image", role="list item", within=presets), what="the presets")
        names = lambda: sorted(node.name for node in app.find_all(role="list item", within=presets))
        before = names()
        with self.subTest("the export chooser cancelled"):
            transfer = self.tab_until(app, presets, lambda node: (node.name or "") in TRANSFER)
            app.key("space", "Down")
            self.settles_on(presets, lambda node: (node.name or "") in EXPORT, "Export in the menu")
            app.key("Return")
            chooser = app.window("Save your presets to a file")
            app.key("Escape")
            wait_for(lambda: not chooser.getState().contains(pyatspi.STATE_SHOWING) or chooser not in app.windows(),
                     20, "the chooser closed")
            app.focus("Presets")
            now = self.focus_is(presets, lambda node: (node.name or "") in TRANSFER, "the presets' transfer button")
            self.ringed_on_screen(app, presets, now, "after the export chooser")
            self.assertEqual(names(), before)
        with self.subTest("the unsaved question dismissed"):
            field = self.tab_until(app, presets, lambda node: node.getRoleName() == "text"
                                   and (node.name or "") in NAME_FIELD)
            app.key("End")
            app.type_text("x")
            app.key("ctrl+w")
            question = wait_for(lambda: [node for node in app.find_all(role="dialog", within=presets)], 10,
                                "the unsaved question")[0]
            app.key("Escape")
            wait_for(lambda: not app.find_all(role="dialog", within=presets), 10, "the question gone")
            self.focus_is(presets, lambda node: node.getRoleName() == "text" and node == field,
                          "the name field typed in")
            self.assertNotEqual(question, None)

    def test_back_from_the_history_after_save_as_new_gives_the_focus_back_to_the_drawer(self):
        app = self.start_app()
        window, _, _ = self.pasted(app, count=2)
        pane = DrawerRings.opened(self, app, window, IMAGES)
        self.tab_until(app, window, lambda node: node.getRoleName() == "slider", limit=60)
        app.key("Left")
        self.tab_until(app, window, lambda node: (node.name or "") in SAVE_AS, limit=60)
        app.key("space")
        self.settles_on(window, lambda node: (node.name or "") in PRESET_NAME, "the new preset's name")
        app.type_text("Mine")
        app.key("Return")
        wait_for(lambda: not app.find_all(role="text", within=pane, name="Preset name"), 20, "the name row closed")
        # The name field went with the save; the focus stays in the drawer, and History gives it back
        # there, to the very control.
        kept = self.focus_is(window, lambda node: within(node, pane), "a control of the drawer after the save")
        kept = (kept.getRoleName(), kept.name)
        app.key("ctrl+y")
        self.settles_on(window, lambda node: not within(node, pane), "a control of the history")
        app.key("Escape")
        now = self.focus_is(window, lambda node: (node.getRoleName(), node.name) == kept,
                            "%s %r back from the history" % kept)
        self.ringed_on_screen(app, window, now, "back from the history")

    def test_allow_pressed_by_keyboard_keeps_the_focus_on_its_own_card(self):
        """Allow goes as the permission moves on: the focus stays with its card (the card's new
        action, or the card itself where that one would turn the permission off again), never on to
        another card's Allow."""
        app = self.start_app()
        app.window("Tamble")
        app.focus("Tamble")
        app.key("ctrl+comma")
        settings = app.window("Settings")
        app.press(app.find(name="Permissions", role="page tab", within=settings))
        for card in ("Notifications", "File manager menus"):
            with self.subTest(card=card):
                group = app.find(name=card, role="panel", within=settings)
                allow = self.tab_until(app, settings, lambda node: node.name == "Allow" and within(node, group))
                app.key("space")
                wait_for(lambda: not allow.getState().contains(pyatspi.STATE_SHOWING)
                         or not allow.getState().contains(pyatspi.STATE_ENABLED), 20, "Allow gone")
                now = self.focus_is(settings, lambda node: within(node, group) and node.name not in REMOVES,
                                    "the %s card" % card)
                if now != group:
                    self.ringed_on_screen(app, settings, now, "after Allow on %s" % card)

    def test_the_fold_toggles_ring_stands_clear_of_its_count(self):
        """The ring around a group's fold toggle (its chevron, kind, title and count) leaves the count's
        last letter whole: no ink of the text under the ring or just inside it."""
        app = self.start_app()
        window, _, _ = self.pasted(app, count=2)
        toggle = self.tab_until(app, window, lambda node: (node.name or "") in TOGGLE)
        self.ringed_on_screen(app, window, toggle, "the fold toggle")
        x, y, width, height = extents(toggle)
        screen = ScreenPixels(self.session.env["DISPLAY"])
        self.addCleanup(screen.close)
        # Columns from a little inside the toggle's right edge to past the ring, over its middle rows.
        left, columns, top, rows = x + width - 4, 12, y + height // 4, height // 2
        pixels = screen.colours(left, top, columns, rows)
        self.assertEqual(len(pixels), columns * rows)
        column = lambda at: [pixels[row * columns + at] for row in range(rows)]
        is_ring = lambda colour: max(abs(a - b) for a, b in zip(colour, RING)) < 40
        ring = [at for at in range(columns) if sum(map(is_ring, column(at))) > rows // 2]
        self.assertTrue(ring, "no ring right of the toggle")
        # Ink: a pixel of the grey text, however faint its edge (the ring's own edge is tinted).
        ink = lambda colour: max(colour) - min(colour) < 24 and min(colour) < 232
        for at in list(range(max(0, ring[0] - 3), ring[0])) + ring:
            self.assertFalse(any(map(ink, column(at))), "text under the ring at column %d (ring at %s): %s"
                             % (left + at, [left + c for c in ring], self.session.screenshot("fold-ring")))


if __name__ == "__main__":
    main()
