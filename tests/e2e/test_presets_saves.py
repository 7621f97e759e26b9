"""The presets window's Save: Escape after it closes the window with what was saved, and a save that
the store's file refuses once the editor has moved on, or the window has closed, is told and loses
nothing. The file is refused as another program or a failing disk would refuse it: another
connection holds its write lock, and a write behind that lock is aborted as a full disk aborts it."""

import contextlib
import os
import sqlite3

import pyatspi

from tamble_e2e import SessionTestCase, alert_button, is_showing, main, wait_for

MAIN_TITLE = "Tamble"


def store_path(home):
    for folder, _, names in os.walk(os.path.join(home, ".local", "share")):
        if "tamble.sqlite" in names:
            return os.path.join(folder, "tamble.sqlite")
    return None


def stored_preset_names(home):
    with contextlib.closing(sqlite3.connect(store_path(home), timeout=30)) as store:
        return [row[0] for row in store.execute("SELECT name FROM Preset")]


@contextlib.contextmanager
def held_store(home, refuse=False):
    """Holds the store's write lock, as another program writing it would, until the block ends; with
    `refuse`, the writes that wait behind the lock are then aborted, as a full disk aborts them."""
    store = sqlite3.connect(store_path(home), isolation_level=None, timeout=30)
    try:
        store.execute("BEGIN IMMEDIATE")
        if refuse:
            for what in ("INSERT", "UPDATE", "DELETE"):
                store.execute(f"CREATE TRIGGER refuse{what} BEFORE {what} ON Preset "
                              "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
        yield
        store.execute("COMMIT")
    finally:
        store.close()


def centre(node):
    """The middle of a control on the screen, read once, to click it later without looking again."""
    def area():
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box if box.width > 0 and box.height > 0 else None
    box = wait_for(area, what="the place of %r" % node.name)
    return box.x + box.width / 2, box.y + box.height / 2


class PresetSavesTest(SessionTestCase):

    # The window's words in the language the test runs in.
    WORDS = {
        "en": {"presets": "Presets", "name": "Preset name", "save": "Save", "done": "Done",
               "unsaved": "Unsaved changes", "show": "Show Changes",
               "refused": "The changes to “%s” were not saved",
               "failed": "The preset could not be saved. Your edits are still here; try Save again."},
        "de": {"presets": "Vorlagen", "name": "Name der Vorlage", "save": "Speichern", "done": "Fertig",
               "unsaved": "Ungespeicherte Änderungen", "show": "Änderungen zeigen",
               "refused": "Die Änderungen an „%s“ wurden nicht gespeichert",
               "failed": "Die Vorlage konnte nicht gespeichert werden. Ihre Änderungen bleiben erhalten; "
                         "klicken Sie erneut auf „Speichern“."},
    }

    def start(self, language="en"):
        app = self.start_app(defaults={"tamble.uiLanguage": language})
        app.words = self.WORDS[language]
        return app

    def open_presets(self, app):
        app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        app.key("ctrl+shift+p")
        presets = app.window(app.words["presets"])
        app.focus(app.words["presets"])
        wait_for(lambda: store_path(app.home), what="the store")
        return presets

    def presets_shown(self, app):
        return any((window.name or "") == app.words["presets"] and is_showing(window) for window in app.windows())

    def name_field(self, app, presets):
        return app.find(name=app.words["name"], role="text", within=presets)

    def rename(self, app, presets, suffix):
        """Types a suffix at the end of the open preset's name; answers (the name before, after)."""
        field = self.name_field(app, presets)
        before = field.queryText().getText(0, -1)
        app.press(field)
        app.key("End")
        app.type_text(suffix)
        app.find(name=app.words["unsaved"], within=presets)
        wait_for(lambda: field.queryText().getText(0, -1) == before + suffix, what="the typed name in the field")
        return before, before + suffix

    def button(self, app, presets, name):
        return app.find(name=name, role="push button", within=presets)

    def test_escape_after_a_save_closes_the_window_with_the_new_name_kept(self):
        # Save clicked with the pointer (the focus stays in the name field), or Return in the field.
        for how in ("click", "Return"):
            with self.subTest(how):
                app = self.start()
                presets = self.open_presets(app)
                _, renamed = self.rename(app, presets, " renamed")
                if how == "click":
                    app.press(self.button(app, presets, app.words["save"]))
                else:
                    app.key("Return")
                self.button(app, presets, app.words["done"])
                wait_for(lambda: renamed in stored_preset_names(app.home), what="the new name stored")

                app.key("Escape")
                wait_for(lambda: not self.presets_shown(app), 20, "Escape to close the presets window")
                self.assertTrue(app.running())
                self.assertIn(renamed, stored_preset_names(app.home))

                # Opened again, the preset shows the name it was saved with, nothing unsaved.
                presets = self.open_presets(app)
                wait_for(lambda: self.name_field(app, presets).queryText().getText(0, -1) == renamed,
                         what="the saved name in the field")
                self.assertEqual(app.find_all(name=app.words["unsaved"], within=presets), [])
                app.kill()

    def test_a_save_the_file_refuses_after_the_editor_moved_on_is_told_and_its_edits_come_back(self):
        app = self.start()
        presets = self.open_presets(app)
        stored, renamed = self.rename(app, presets, " moved on")
        other = wait_for(lambda: next((row for row in app.find_all(role="list item", within=presets)
                                       if row.name not in ("", stored, renamed)), None),
                         what="another preset in the list")
        save_at, other_at = centre(self.button(app, presets, app.words["save"])), centre(other)
        with held_store(app.home, refuse=True):
            # Save, then another preset at once: both reach the window long before the file can
            # answer (however slow the machine, the program waits for the lock on its own thread).
            app.session.click_at(*save_at)
            app.session.click_at(*other_at)
            wait_for(lambda: self.name_field(app, presets).queryText().getText(0, -1) == other.name,
                     what="the other preset open")
        # Let go, the file takes the save and refuses it.
        alert_button(app, app.words["show"])
        app.find(name=app.words["refused"] % stored)
        app.screenshot("presets-save-refused-after-moving-on")
        self.assertNotIn(renamed, stored_preset_names(app.home))

        # The edits come back in the editor, unsaved, with the reason.
        app.press(alert_button(app, app.words["show"]))
        wait_for(lambda: self.name_field(app, presets).queryText().getText(0, -1) == renamed,
                 what="the refused name back in the field")
        app.find(name=app.words["unsaved"], within=presets)
        app.find(name=app.words["failed"], within=presets)

    def test_a_save_held_out_past_the_stores_wait_after_the_window_closed_brings_the_window_back(self):
        app = self.start("de")
        presets = self.open_presets(app)
        stored, renamed = self.rename(app, presets, " gesperrt")
        save_at = centre(self.button(app, presets, app.words["save"]))
        with held_store(app.home):
            # Save, then Escape at once, which closes the window (the editor shows the save made).
            app.session.click_at(*save_at)
            app.key("Escape")
            wait_for(lambda: not self.presets_shown(app), 60, "Escape to close the presets window")
            # The program waits some 10 s for the lock, then gives up: the window comes back to say so.
            show = alert_button(app, app.words["show"])
        app.find(name=app.words["refused"] % stored)
        # The keyboard is on Show Changes, in the window opened again for it.
        wait_for(lambda: show.getState().contains(pyatspi.STATE_FOCUSED), what="the focus on %r" % show.name)
        app.screenshot("presets-save-refused-window-closed-de")
        self.assertNotIn(renamed, stored_preset_names(app.home))

        # Nothing was lost: shown again (Return) and saved again, the name reaches the file.
        app.key("Return")
        presets = app.window(app.words["presets"])
        wait_for(lambda: self.name_field(app, presets).queryText().getText(0, -1) == renamed,
                 what="the refused name back in the field")
        app.press(self.button(app, presets, app.words["save"]))
        wait_for(lambda: renamed in stored_preset_names(app.home), 20, "the name stored on the second Save")


if __name__ == "__main__":
    main()
