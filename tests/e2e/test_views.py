"""Every window, pane and dialog a user can open loads in a plain session: a QML module or plug-in
missing from the installed packages fails here (each test also checks the program's output for one)."""

import os
import shutil

from tamble_e2e import SessionTestCase, main
from test_main_window import put_files_on_clipboard

MAIN_TITLE = "Tamble"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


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

    def test_the_screens_made_when_first_shown_open(self):
        # The drawer, the history and the comparison are loaded only when first asked for.
        photo = os.path.join(self.session.root, "views", "photo.jpg")
        os.makedirs(os.path.dirname(photo), exist_ok=True)
        shutil.copy(os.path.join(FIXTURES, "images", "orientation6_gps.jpg"), photo)
        app = self.start_app()
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, [photo])
        app.key("ctrl+v")

        # A group's target chip opens its drawer, with the target's card.
        app.press(app.find(name="Web Image", role="push button", within=window))
        app.find(name="Preset, Web Image", role="combo box", within=window)
        app.find(name="Add another output", role="push button", within=window)
        app.screenshot("drawer")

        # A row's More menu compares the file before and after; Done goes back to the list.
        app.press(app.find(name="More", role="push button", within=window))
        app.press(app.find(name="Compare Before and After", role="menu item"))
        app.find(name="photo.jpg", role="panel", within=window)
        app.screenshot("comparison")
        app.press(app.find(name="Done", role="push button", within=window))
        app.find(name="More", role="push button", within=window)

        # History, with nothing converted yet.
        app.focus(MAIN_TITLE)
        app.key("ctrl+y")
        app.find(name="History", role="panel", within=window)
        # What the empty history says is read out too.
        app.find(name="Your conversions will show up here.", role="label", within=window)
        app.screenshot("history")
        app.key("Escape")
        app.find(name="More", role="push button", within=window)
        self.assertTrue(app.running())
        self.assertEqual(app.load_failures(), [])


if __name__ == "__main__":
    main()
