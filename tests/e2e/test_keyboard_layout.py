"""The presets and settings windows as a keyboard user meets them: every preset named in the list,
and a dropdown driven by the keyboard alone."""

import pyatspi

from tamble_e2e import SessionTestCase, main, wait_for

MAIN_TITLE = "Tamble"
FACTORY_NAMES = ("Email Photos", "Web Image", "RAW to JPEG")


def focused(node):
    try:
        return node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


class KeyboardAndLayoutTest(SessionTestCase):

    def open_window(self, app, title, keys):
        app.focus(MAIN_TITLE)
        app.key(keys)
        window = app.window(title)
        app.focus(title)
        return window

    def test_the_presets_list_names_every_preset_it_shows(self):
        app = self.start_app()
        app.window(MAIN_TITLE)
        window = self.open_window(app, "Presets", "ctrl+shift+p")
        rows = wait_for(lambda: app.find_all(role="list item", within=window), what="the preset rows")
        self.assertGreaterEqual(len(rows), 8)
        names = [row.name for row in rows]
        self.assertTrue(all(names), "rows without a name: %r" % names)
        for name in FACTORY_NAMES:
            self.assertIn(name, names)
        app.screenshot("presets-list")

    def test_a_dropdown_is_reached_opened_and_chosen_with_the_keyboard(self):
        app = self.start_app()
        app.window(MAIN_TITLE)
        window = self.open_window(app, "Settings", "ctrl+comma")
        theme = app.find(name="Follow the system appearance", role="combo box", within=window)
        for _ in range(12):
            if focused(theme):
                break
            app.key("Tab")
            wait_for(lambda: any(focused(n) for n in app.find_all(within=window)), timeout=5,
                     what="something to take the focus")
        self.assertTrue(focused(theme), "Tab reaches the theme dropdown")

        app.key("space")
        app.find(name="Dark", role="menu item")
        app.key("Escape")
        app.absent(name="Dark", role="menu item")
        self.assertEqual(theme.name, "Follow the system appearance", "Escape chooses nothing")

        app.key("Down")  # opens on the chosen option
        app.find(name="Dark", role="menu item")
        app.key("Down", "Down", "Return")
        wait_for(lambda: theme.name == "Dark", what="the theme to become Dark")
        app.absent(name="Light", role="menu item")
        self.assertTrue(focused(theme), "the keyboard stays on the dropdown")


if __name__ == "__main__":
    main()
