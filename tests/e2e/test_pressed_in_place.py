"""What the user just pressed stays where it stands, with the motion on, on a laptop's screen: Undo
pressed on a run's card in the history brings its notice in above the cards, and a change of the
drawer's Quality slider brings Revert and Save as New in above the slider; neither the card nor the
slider moves on the screen, whether the pointer pressed it (the next click lands where the user aims)
or the keyboard did (the focus stays where the user's eyes are). Positions are read through the
accessibility tree, as a screen reader finds the controls."""

import os
import shutil

from tamble_e2e import Session, SessionTestCase, has_area, main, wait_for
from test_drawer import CHIP, drawer
from test_keyboard_focus import FocusChecks, extents, focus_now, steady_extents
from test_main_window import named_starting, put_files_on_clipboard, row

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
MAIN_TITLE = "Tamble"


class PressedInPlaceTest(SessionTestCase, FocusChecks):

    @classmethod
    def setUpClass(cls):
        cls.session = Session(1366, 768)
        cls.session.start()

    def pasted_photos(self, app, count):
        folder = os.path.join(self.session.root, self.id().rsplit(".", 1)[-1])
        os.makedirs(folder, exist_ok=True)
        photos = []
        for index in range(count):
            photos.append(os.path.join(folder, "photo%d.jpg" % index))
            shutil.copy(os.path.join(FIXTURES, "images", "orientation6_gps.jpg"), photos[-1])
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, photos)
        app.key("ctrl+v")
        for path in photos:
            row(app, window, os.path.basename(path))
        return window

    def history_with_a_run(self):
        """A run of two photos converted, and the history open on it: the app, its window and the
        run's Undo on its card."""
        app = self.start_app(env={"TAMBLE_REDUCE_MOTION": "0"})
        window = self.pasted_photos(app, 2)
        app.press(wait_for(lambda: named_starting(app, "Convert", "push button"), what="Convert"))
        app.find(name="Done", role="push button", within=window)
        app.key("ctrl+y")
        app.find(name="Back", role="push button", within=window)

        def card_undo():
            placed = [node for node in app.find_all(name="Undo", role="push button", within=window) if has_area(node)]
            return placed[0] if len(placed) == 1 else None
        return app, window, wait_for(card_undo, what="the run's Undo in the history")

    def assert_in_view(self, window, node, what):
        """The control stands whole inside the window, its ring with it."""
        box, frame = extents(node), extents(window)
        self.assertTrue(box[2] > 0 and box[3] > 0 and box[0] >= frame[0] and box[1] >= frame[1]
                        and box[0] + box[2] <= frame[0] + frame[2] and box[1] + box[3] <= frame[1] + frame[3],
                        "%s at %r stands outside the window at %r" % (what, box, frame))

    def test_undo_in_the_history_moves_no_card_under_the_pointer(self):
        app, window, undo = self.history_with_a_run()
        card = undo.parent
        before = steady_extents(card)
        app.click(undo)
        app.find(name="Undone", within=window)
        after = steady_extents(card)
        app.screenshot("history-undo-pressed")
        self.assertEqual(after[:2], before[:2], "the card under the pointer moved from %r to %r" % (before, after))
        app.kill()

    def test_undo_in_the_history_by_keyboard_moves_no_card(self):
        for key in ("space", "Return"):
            with self.subTest(key=key):
                app, window, undo = self.history_with_a_run()
                card = undo.parent
                app.focus(MAIN_TITLE)
                self.tab_until(app, window, lambda node: node.name == "Undo"
                                         and node.getRoleName() == "push button")
                before = steady_extents(card)
                app.key(key)
                app.find(name="Undone", within=window)
                after = steady_extents(card)
                app.screenshot("history-undo-by-" + key)
                self.assertEqual(after[:2], before[:2], "%s on Undo moved its card from %r to %r" % (key, before, after))
                # The focus falls back to the card Undo was on, in view.
                self.assert_in_view(window, focus_now(window), "the focused control")
                app.kill()

    def drawer_with_quality(self):
        """The program with a photo queued and its drawer open: the program, its window, the drawer
        and the drawer's Quality slider."""
        app = self.start_app(env={"TAMBLE_REDUCE_MOTION": "0"})
        window = self.pasted_photos(app, 1)
        app.press(app.find(name=CHIP, role="push button", within=window))
        pane = drawer(app, window)
        return app, window, pane, app.find(name="Quality", role="slider", within=pane)

    def test_a_click_on_quality_in_the_drawer_does_not_move_the_slider(self):
        app, window, pane, slider = self.drawer_with_quality()
        before = steady_extents(slider)
        # A click a quarter in from the left, away from the handle: the quality changes, and the card
        # offers its Revert and Save as New.
        self.session.click_at(before[0] + before[2] // 4, before[1] + before[3] // 2)
        app.find(name="Revert", role="push button", within=pane)
        after = steady_extents(slider)
        app.screenshot("drawer-quality-pressed")
        self.assertEqual(after[:2], before[:2], "the slider under the pointer moved from %r to %r" % (before, after))
        app.kill()

    def test_an_arrow_key_on_quality_in_the_drawer_does_not_move_the_slider(self):
        app, window, pane, slider = self.drawer_with_quality()
        app.focus(MAIN_TITLE)
        self.tab_until(app, window, lambda node: node.name == "Quality" and node.getRoleName() == "slider")
        before = steady_extents(slider)
        app.key("Left")
        app.find(name="Revert", role="push button", within=pane)
        after = steady_extents(slider)
        app.screenshot("drawer-quality-by-arrow")
        self.assertEqual(after[:2], before[:2], "the arrow key moved the focused slider from %r to %r" % (before, after))
        focused = focus_now(window)
        self.assert_in_view(window, focused, "the focused slider")
        self.assertTrue(self.shows_ring(app, focused), "no focus ring shows on " + focused.name)
        app.kill()


if __name__ == "__main__":
    main()
