"""The preset editor worked by the keyboard alone on a laptop's screen: its dropdowns and its quality's
radio pair keep the focus on a shown control with its ring, whether a dropdown's list is opened by
Space or Return and closed by Return, Escape or a click, and whether the radios are walked by Tab or
by the arrows, which scroll the editor."""

import pyatspi

from tamble_e2e import Session, SessionTestCase, main
from test_drawer import drawer
from test_keyboard_focus import FocusChecks


def named(role, prefix):
    return lambda node: node.getRoleName() == role and (node.name or "").startswith(prefix)


class PresetEditorKeyboardTest(FocusChecks, SessionTestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = Session(1366, 768)
        cls.session.start()

    def presets(self, app):
        app.window("Tamble")
        app.focus("Tamble")
        app.key("shift+ctrl+p")
        window = app.window("Presets")
        app.focus("Presets")
        return window

    def ringed_focus(self, app, window, wanted, what):
        """The focused control once `wanted` accepts it, in view with its ring."""
        held = self.settles_on(window, wanted, what)
        self.ringed_on_screen(app, window, held, what)
        return held

    def tab_to(self, app, window, wanted, what):
        held = self.tab_until(app, window, wanted)
        self.ringed_on_screen(app, window, held, what)
        return held

    def test_a_dropdown_opened_by_the_keyboard_has_its_ring_again_once_its_list_closes(self):
        """The editor's dropdowns (the size to fit under, the format, the dimensions), each list
        opened by Space or Return and closed by choosing with Return, by Escape or by a click on an
        option: the dropdown has the focus again, ringed, the window still open."""
        app = self.start_app()
        window = self.presets(app)
        self.tab_to(app, window, named("radio button", "File size"), "the radio 'File size'")
        app.key("space")
        for prefix in ("Fit under", "Format", "Dimensions"):
            for opener in ("space", "Return"):
                for closer in ("Return", "Escape", "click"):
                    with self.subTest(dropdown=prefix, opener=opener, closer=closer):
                        self.tab_to(app, window, named("combo box", prefix), "the dropdown %r" % prefix)
                        app.key(opener)
                        current = self.settles_on(window, lambda node: node.getRoleName() == "menu item",
                                                  "an option of the list of %r" % prefix)
                        if closer == "click":
                            app.click(current)
                        elif closer == "Return":
                            # Another option than the chosen one: the choice changes the draft.
                            app.key("Up" if prefix == "Format" else "Down", "Return")
                        else:
                            app.key("Escape")
                        self.ringed_focus(app, window, named("combo box", prefix),
                                          "%r opened by %s, closed by %s" % (prefix, opener, closer))
                        self.assertTrue(window.getState().contains(pyatspi.STATE_SHOWING), "the presets window closed")
        app.kill()

    def test_the_quality_radios_keep_their_ring_by_tab_and_by_the_arrows(self):
        """The quality's radio pair, in the presets window and in a group's drawer, reached by Tab and
        Shift+Tab, then the arrows and the page keys, which scroll the editor: the focused control
        stays in view with its ring each time."""
        for place in ("presets", "drawer"):
            with self.subTest(place=place):
                app = self.start_app()
                if place == "presets":
                    window = self.presets(app)
                else:
                    window, _, _ = self.pasted(app, 2)
                    app.press(app.find(name="Web Image", role="push button", within=window))
                    drawer(app, window)
                self.tab_to(app, window, named("radio button", "Quality"), "the radio 'Quality'")
                self.tab_to(app, window, named("radio button", "File size"), "the radio 'File size'")
                app.key("shift+Tab")
                self.ringed_focus(app, window, named("radio button", "Quality"), "'Quality' by Shift+Tab")
                for keys in (["Down"], ["Down"], ["Down"], ["Next"], ["End"], ["Up"], ["Prior"], ["Home"],
                             ["Tab", "space"], ["Down"], ["Down"], ["Next"], ["Right"]):
                    with self.subTest(place=place, keys=keys):
                        app.key(*keys)
                        self.ringed_focus(app, window, lambda node: True, "after %s" % "+".join(keys))
                app.kill()
if __name__ == "__main__":
    main()
