"""Every window, pane and dialog a user can open loads in a plain session: a QML module or plug-in
missing from the installed packages fails here (each test also checks the program's output for one)."""

from tamble_e2e import SessionTestCase, main

MAIN_TITLE = "Tamble"


class ViewsTest(SessionTestCase):

    def test_every_window_pane_and_dialog_opens(self):
        app = self.start_app()
        app.window(MAIN_TITLE)

        # The settings window's panes.
        app.focus(MAIN_TITLE)
        app.key("ctrl+comma")
        settings = app.window("Settings")
        for pane, shows in (("Permissions", ("Home folder", "panel")), ("About", ("Privacy Policy", "link")),
                            ("General", None)):
            with self.subTest(pane):
                app.press(app.find(name=pane, role="page tab", within=settings))
                if shows:
                    app.find(name=shows[0], role=shows[1], within=settings)
        app.press(app.find(name="Permissions", role="page tab", within=settings))
        card = app.find(name="Home folder", role="panel", within=settings)
        # Linux has nothing to grant: the card tells whether the home folder takes files, and it does.
        app.find(name="Allowed", role="label", within=card)
        app.absent(name="Allow", role="push button", within=card)
        app.screenshot("settings-permissions")
        app.focus("Settings")
        app.key("ctrl+w")

        # The presets window with its editor, and the open dialog.
        app.focus(MAIN_TITLE)
        app.key("ctrl+shift+p")
        presets = app.window("Presets")
        app.find(name="Done", role="push button", within=presets)
        app.focus("Presets")
        app.key("ctrl+w")
        app.focus(MAIN_TITLE)
        app.key("ctrl+o")
        dialog = app.find(name="Choose files to convert", role="dialog")
        app.press(app.find(name="Cancel", role="push button", within=dialog))
        app.absent(name="Choose files to convert", role="dialog")

        # Help > About opens the settings window on its About pane.
        app.press(app.find(name="Help", role="menu item"))
        app.press(app.find(name="About Tamble", role="menu item"))
        settings = app.window("Settings")
        app.find(name="Privacy Policy", role="link", within=settings)
        # A build without an update feed offers no update check that could only fail.
        app.absent(name="Check Now", role="push button", within=settings)
        self.assertTrue(app.running())
        self.assertEqual(app.load_failures(), [])


if __name__ == "__main__":
    main()
