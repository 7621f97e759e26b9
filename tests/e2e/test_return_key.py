"""Return converts, whatever the pointer pressed before it: a button clicked with the mouse keeps no
keyboard focus that Return would press. A control that goes away while it holds the focus hands it
to a place of its screen that shows its ring."""

import os

from tamble_e2e import SessionTestCase, main, wait_for
from test_keyboard_focus import MAIN_TITLE, FocusChecks, describe, extents, focused_in, inside, within


def files_in(folder):
    return sorted(name for _, _, names in os.walk(folder) for name in names)


class ReturnKeyTest(FocusChecks, SessionTestCase):

    def converts_on_return(self, app, window, folder, count):
        app.key("Return")
        app.find(name="Done", role="push button", within=window)
        wait_for(lambda: len(files_in(folder)) >= 2 * count, what="the outputs beside the photos")

    def test_return_converts_after_buttons_clicked_with_the_mouse(self):
        app = self.start_app()
        with self.subTest("Clear clicked, files pasted again"):
            window, _, names = self.pasted(app)
            app.press(app.find(name="Clear", role="push button", within=window))
            app.absent(name=names[0], within=window)
            window, folder, _ = self.pasted(app)
            self.converts_on_return(app, window, folder, 3)
        app.kill()

        app = self.start_app()
        with self.subTest("the group's presets chip clicked, the history opened and closed"):
            window, folder, _ = self.pasted(app)
            app.press(app.find(name="Web Image", role="push button", within=window))
            app.find(name="Add another output", within=window)
            app.press(app.find(name="History", role="push button", within=window))
            app.press(app.find(name="Back", role="push button", within=window))
            app.absent(name="Back", role="push button", within=window)
            self.converts_on_return(app, window, folder, 3)
            # The drawer stayed open: Return converted rather than closing it.
            app.find(name="Add another output", within=window)

    def ringed_focus(self, app, window, gone):
        """Waits until the focus is on a control on screen, other than the one gone, with its ring."""
        def ringed():
            node = focused_in(window)
            if node is None or (node.getRoleName(), node.name) == gone:
                return None
            box = extents(node)
            return node if inside(box, extents(window)) and self.shows_ring(app, node) else None
        return wait_for(ringed, 20, "the focus on a control with its ring (it is on %s)"
                        % (describe(focused_in(window)) if focused_in(window) else "nothing"))

    def test_a_control_that_goes_away_hands_the_focus_to_its_screen(self):
        app = self.start_app()
        with self.subTest("Clear, once the queue is empty"):
            window, _, names = self.pasted(app, 2)
            self.tab_until(app, window, lambda node: node.name == "Clear" and node.getRoleName() == "push button")
            app.key("space")
            app.absent(name=names[0], within=window)
            self.ringed_focus(app, window, ("push button", "Clear"))

        with self.subTest("the preset name field, once the preset is saved"):
            window, _, _ = self.pasted(app, 1)
            app.press(app.find(name="Web Image", role="push button", within=window))
            app.press(app.find(name="File size", role="radio button", within=window))
            app.press(app.find(name="Save as New Preset…", role="push button", within=window))
            app.find(name="Preset name", role="text", within=window)
            app.type_text("Kept Size")
            app.key("Return")
            app.absent(name="Preset name", role="text", within=window)
            self.ringed_focus(app, window, ("text", "Preset name"))
            app.key("Escape")
        app.kill()

        app = self.start_app()
        with self.subTest("Undo in a past run, once it has run"):
            window, folder, _ = self.pasted(app, 1)
            self.converts_on_return(app, window, folder, 1)
            # The history opens with the focus on its newest run, ringed (never on its Back, which a
            # Return would press to close it again), and Return opens that run.
            app.key("ctrl+y")
            history = app.find(name="History", role="panel", within=window)
            self.settles_on(window, lambda node: within(node, history) and node.getRoleName() == "push button"
                            and self.shows_ring(app, node), "the newest run's card, ringed")
            app.key("Return")
            wait_for(lambda: (focused_in(window).name, focused_in(window).getRoleName()) == ("Back", "push button"),
                     10, "the focus on the run's Back")
            self.tab_until(app, window, lambda node: node.name == "Undo" and node.getRoleName() == "push button")
            app.key("Return")
            wait_for(lambda: len(files_in(folder)) == 1, what="the output taken back (%r)" % files_in(folder))
            app.absent(name="Undo", role="push button", within=window)
            self.ringed_focus(app, window, ("push button", "Undo"))


if __name__ == "__main__":
    main()
