"""What a screen reader is told beyond names: whether a group of the queue is folded, as its fold
toggle's expanded state, told again at each fold by keyboard or pointer; and a question's message, as
the question's description."""

import pyatspi

from tamble_e2e import SessionTestCase, main, wait_for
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


if __name__ == "__main__":
    main()
