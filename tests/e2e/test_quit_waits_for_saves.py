"""A quit that waits for a preset save still on its way to the file says so in the main window, in the
user's language, and the program ends once the file has taken the save."""

from tamble_e2e import SessionTestCase, main, wait_for
import test_presets_saves as saves
from test_presets_saves import centre, held_store, stored_preset_names

SAYS = {"en": ("Saving your presets…", "Tamble quits as soon as they are written."),
        "de": ("Vorlagen werden gespeichert …", "Tamble wird beendet, sobald sie gespeichert sind.")}


class QuitWaitsForSavesTest(SessionTestCase):

    # The presets window's words and ways, as the saves' own test works them.
    start = saves.PresetSavesTest.start
    open_presets = saves.PresetSavesTest.open_presets
    presets_shown = saves.PresetSavesTest.presets_shown
    name_field = saves.PresetSavesTest.name_field
    rename = saves.PresetSavesTest.rename
    button = saves.PresetSavesTest.button
    WORDS = saves.PresetSavesTest.WORDS

    def test_a_quit_held_for_a_save_on_its_way_says_it_is_saving(self):
        for language, (title, message) in SAYS.items():
            with self.subTest(language=language):
                app = self.start(language)
                presets = self.open_presets(app)
                _, renamed = self.rename(app, presets, " waiting")
                save_at = centre(self.button(app, presets, app.words["save"]))
                with held_store(app.home):
                    # Save, Escape (the window closes with the save on its way), then quit.
                    app.session.click_at(*save_at)
                    app.key("Escape")
                    wait_for(lambda: not self.presets_shown(app), 60, "Escape to close the presets window")
                    app.focus("Tamble")
                    app.key("ctrl+q")
                    # Said in the main window, title and message, while the file holds the save.
                    window = app.window("Tamble")
                    said = app.find(name=title, role="dialog", within=window, timeout=8)
                    self.assertEqual(said.description, message)
                    self.assertTrue(app.running())
                    app.screenshot("quit-waits-for-saves-%s" % language)
                    self.assertIsNotNone(said)
                # Let go, the file takes the save, and the quit goes on.
                self.assertEqual(app.wait_exit(), 0)
                self.assertIn(renamed, stored_preset_names(app.home))


if __name__ == "__main__":
    main()
