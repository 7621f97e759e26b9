"""The job drawer as a user works in it: it keeps its controls when the history or a comparison was
shown in between, and its "Save as New Preset…" field takes what is typed."""

import os
import shutil

from tamble_e2e import SessionTestCase, main, wait_for
from test_main_window import put_files_on_clipboard, row
from test_dialogs import stored_preset_names

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
MAIN_TITLE = "Tamble"
CHIP = "Web Image"


def open_drawer_pane(app, window):
    """The open drawer: the pane named after its group, with its Close button (the group's header in
    the list bears the same name); None while no drawer shows."""
    return next((node for node in app.find_all(name="Images", role="panel", within=window)
                 if app.find_all(name="Close", role="push button", within=node)), None)


def drawer(app, window):
    return wait_for(lambda: open_drawer_pane(app, window), what="the drawer")


def dropdowns(app, window):
    """The drawer's dropdowns: its preset's, and those of the settings below it; none without a drawer."""
    pane = open_drawer_pane(app, window)
    return [node.name for node in app.find_all(role="combo box", within=pane)] if pane else []


class DrawerTest(SessionTestCase):

    def pasted_photo(self, app):
        folder = os.path.join(self.session.root, self.id().rsplit(".", 1)[-1])
        os.makedirs(folder, exist_ok=True)
        photo = os.path.join(folder, "photo.jpg")
        shutil.copy(os.path.join(FIXTURES, "images", "orientation6_gps.jpg"), photo)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, [photo])
        app.key("ctrl+v")
        row(app, window, "photo.jpg")
        return window

    def open_drawer(self, app, window):
        app.press(app.find(name=CHIP, role="push button", within=window))
        return wait_for(lambda: len(dropdowns(app, window)) >= 4 and dropdowns(app, window),
                        what="the drawer's dropdowns")

    def test_the_drawer_keeps_its_controls_after_the_history_and_the_comparison(self):
        app = self.start_app()
        window = self.pasted_photo(app)
        shown = self.open_drawer(app, window)
        self.assertIn("Preset, " + CHIP, shown)

        for screen in ("history", "comparison", "history again"):
            with self.subTest(screen):
                app.focus(MAIN_TITLE)
                if screen == "comparison":
                    app.press(app.find(name="More", role="push button", within=window))
                    app.press(app.find(name="Compare Before and After", role="menu item"))
                    app.find(name="photo.jpg", role="panel", within=window)
                else:
                    app.key("ctrl+y")
                    app.find(name="History", role="panel", within=window)
                app.key("Escape")
                app.find(name="More", role="push button", within=window)
                # The drawer open before is open again, whole.
                wait_for(lambda: dropdowns(app, window) == shown, 60, "the drawer's dropdowns back")
                # Closed and opened again from the chip, it is whole too.
                app.press(app.find(name=CHIP, role="push button", within=window))
                app.absent(name="Close", role="push button", within=window)
                self.assertEqual(self.open_drawer(app, window), shown)
        self.assertNotIn("was not placed in the graphics scene", app.output())

    def test_save_as_new_preset_takes_the_typed_name(self):
        app = self.start_app()
        window = self.pasted_photo(app)
        self.open_drawer(app, window)
        # An edit of the target's settings offers to keep them as a preset of their own.
        pane = drawer(app, window)
        app.press(app.find(name="File size", role="radio button", within=pane))
        app.press(app.find(name="Save as New Preset…", role="push button", within=pane))
        field = app.find(name="Preset name", role="text", within=pane)
        app.type_text("Holiday Web")
        wait_for(lambda: field.queryText().getText(0, -1) == "Holiday Web", 60, "the typed name in the field")
        app.key("Return")
        wait_for(lambda: "Holiday Web" in stored_preset_names(app.home), what="the new preset in the store")
        wait_for(lambda: "Preset, Holiday Web" in dropdowns(app, window), 60, "the new preset as the target")


if __name__ == "__main__":
    main()
