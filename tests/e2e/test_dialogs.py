"""The file dialogs on a plain X session (no desktop's own dialogs): a file picked in them arrives."""

import json
import os
import shutil
import sqlite3

from tamble_e2e import SessionTestCase, main, wait_for

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
MAIN_TITLE = "Tamble"


def menu(app, *path):
    """Chooses a menu bar command by its titles, as a screen reader user would."""
    for title in path:
        app.press(app.find(name=title, role="menu item"))


def pick_in_dialog(app, dialog_title, file_name, accept):
    """Selects `file_name` in the open file dialog's current folder and presses its accept button."""
    dialog = app.find(name=dialog_title, role="dialog")
    app.click(app.find(name=file_name, within=dialog))
    app.press(app.find(name=accept, role="push button", within=dialog))
    app.absent(name=dialog_title, role="dialog")


class FileDialogsTest(SessionTestCase):

    def folder_with(self, name, source):
        folder = os.path.join(self.session.root, self.id().rsplit(".", 1)[-1])
        os.makedirs(folder, exist_ok=True)
        shutil.copy(source, os.path.join(folder, name))
        return folder

    def test_add_files_through_the_dialog_puts_the_picked_file_in_the_queue(self):
        for how in ("button", "Ctrl+O"):
            with self.subTest(how):
                folder = self.folder_with("photo.jpg", os.path.join(FIXTURES, "images", "orientation6_gps.jpg"))
                # The dialog opens in the working folder.
                app = self.start_app(cwd=folder)
                app.window(MAIN_TITLE)
                if how == "button":
                    app.press(app.find(name="Add Files…", role="push button"))
                else:
                    app.focus(MAIN_TITLE)
                    app.key("ctrl+o")
                pick_in_dialog(app, "Choose files to convert", "photo.jpg", "Add")
                wait_for(lambda: queue_shows(app, "photo.jpg"), what="the file in the queue")
                self.assertTrue(app.running())
                app.kill()


def queue_shows(app, file_name):
    """Whether the main window shows the file as queued: by its name, or by the queue's count."""
    return app.find_all(name=file_name) or app.find_all(name="1 conversions planned")


if __name__ == "__main__":
    main()
