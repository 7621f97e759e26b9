"""What a screen reader is told beyond names: whether a group of the queue is folded, as its fold
toggle's expanded state, told again at each fold by keyboard or pointer; a question's message, as the
question's description; and the result card's window, named by its headline, which is a node of its
own."""

import os
import time

import pyatspi

from tamble_e2e import SessionTestCase, is_showing, main, wait_for
from test_accessibility import convert_out_of_sight, window_ids
from test_keyboard_walk import start_file_manager_stand_in
from test_main_window import large_png, named_starting, put_files_on_clipboard
from test_keyboard_focus import FocusChecks
from test_keyboard_walk import TOGGLE

UNSAVED_MESSAGE = "Your changes will be lost if you don't save them."


def expanded(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_EXPANDABLE), states.contains(pyatspi.STATE_EXPANDED)


class AccessibleStatesTest(FocusChecks, SessionTestCase):

    def test_the_fold_toggle_tells_whether_its_group_is_folded(self):
        app = self.start_app()
        window, _, _ = self.pasted(app, count=2)
        toggle = app.find(role="push button", within=window, name="Show or hide files")
        self.assertEqual(expanded(toggle), (True, True))
        # Folded by the pointer, unfolded by the keyboard: each change is read anew.
        for how, then in (("click", False), ("space", True)):
            with self.subTest(how=how):
                if how == "click":
                    app.press(toggle)
                else:
                    self.tab_until(app, window, lambda node: (node.name or "") in TOGGLE)
                    app.key("space")
                toggle = app.find(role="push button", within=window, name=toggle.name)
                wait_for(lambda: expanded(toggle) == (True, then), 10,
                         "the toggle %s" % ("expanded" if then else "collapsed"))

    def test_a_question_reads_its_message_as_its_description(self):
        app = self.start_app()
        app.window("Tamble")
        app.focus("Tamble")
        app.key("ctrl+shift+p")
        presets = app.window("Presets")
        field = app.find(role="text", within=presets, name="Preset name")
        app.press(field)
        app.key("End")
        app.type_text("x")
        app.key("ctrl+w")
        question = wait_for(lambda: next((node for node in app.find_all(role="dialog", within=presets)
                                          if node.name), None), 10, "the unsaved question")
        self.assertEqual(question.description, UNSAVED_MESSAGE)

    def test_the_result_card_window_is_named_by_its_headline(self):
        start_file_manager_stand_in(self.session)
        pictures = os.path.join(self.session.root, "Pictures-%d" % time.monotonic_ns())
        first = large_png(pictures, "photo-0.png")
        files = [first] + [large_png(pictures, "photo-%d.png" % i, like=first) for i in range(1, 4)]
        app = self.start_app(cwd=pictures)
        app.window("Tamble")
        app.focus("Tamble")
        put_files_on_clipboard(self.session, files)
        app.key("ctrl+v")
        convert = wait_for(lambda: named_starting(app, "Convert 4", "push button"), what="Convert")
        main_ids = window_ids(self.session, app.pid)
        convert_out_of_sight(self.session, app, convert, main_ids[0].decode())
        # The card's window in the tree: another window than the main one, showing, with a name.
        card = wait_for(lambda: next((window for window in app.windows() if is_showing(window)
                                      and window.name and not window.name.startswith("Tamble")), None), 60,
                        "the result card's window with a name")
        headline = wait_for(lambda: next((node for node in app.find_all(role="heading", within=card)
                                          if node.name), None), 30, "the card's headline")
        wait_for(lambda: card.name == headline.name, 30, "the window named by the headline %r" % headline.name)


if __name__ == "__main__":
    main()
