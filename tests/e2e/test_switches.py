"""Switches worked by a screen reader: its "Toggle" and "Press" actions flip a switch without a click,
and what the switch then shows is what the program stored (the presets' database, the presets it
publishes for the file managers' menus, the settings file, the files in the queue), in every window that
has switches."""

import json
import os
import shutil
import sqlite3

import pyatspi

from tamble_e2e import DEFAULTS_FILE, SessionTestCase, main, wait_for
from test_main_window import put_files_on_clipboard, rows

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")

MAIN_TITLE = "Tamble"
SWITCH_ROLES = ("check box", "switch", "toggle button")
# The reader's two actions, one after the other: each flips the switch once.
ACTIONS = ("Toggle", "Press")


def find_switch(app, name, within):
    return wait_for(lambda: next((node for node in app.find_all(name=name, within=within)
                                  if node.getRoleName() in SWITCH_ROLES), None), what="the switch %r" % name)


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def store_path(home):
    for folder, _, names in os.walk(os.path.join(home, ".local", "share")):
        if "tamble.sqlite" in names:
            return os.path.join(folder, "tamble.sqlite")
    return None


def stored_preset(home, name):
    """The preset's menu flag and its recipe, as the database has them."""
    with sqlite3.connect(store_path(home)) as store:
        shows, recipe = store.execute("SELECT showsInFinderMenu, recipeRaw FROM Preset WHERE name = ?",
                                      (name,)).fetchone()
    if isinstance(recipe, bytes):
        recipe = recipe.decode()
    return bool(shows), json.loads(recipe)


def published_names(home):
    """The names of the presets published for the file managers' menus."""
    share = os.path.join(home, ".local", "share")
    for entry in os.listdir(share):
        path = os.path.join(share, entry, "presets.json")
        if "tamble" in entry and os.path.isfile(path):
            with open(path, encoding="utf-8") as manifest:
                return [preset["name"] for preset in json.load(manifest)["presets"]]
    return None


def setting(home, key):
    path = os.path.join(home, ".config", DEFAULTS_FILE)
    with open(path, encoding="utf-8") as defaults:
        for line in defaults:
            if line.startswith(key + "="):
                return line.split("=", 1)[1].strip()
    return None


class SwitchesTest(SessionTestCase):

    def flip_with_each_action(self, app, switch, stored, what):
        """Flips the switch with each of the reader's actions; after each, `stored()` (what the
        program wrote) and the switch's own state must both be the new value."""
        wait_for(lambda: stored() is not None, what="the stored value of %s" % what)
        for action in ACTIONS:
            with self.subTest(switch=what, action=action):
                before = stored()
                self.assertEqual(checked(switch), before, "%s shows what is stored" % what)
                app.do_action(switch, action)
                wait_for(lambda: stored() == (not before), 20,
                         "%s stored as %s after %r (stored: %r)" % (what, not before, action, stored()))
                wait_for(lambda: checked(switch) == (not before), 10, "%s to show the stored value" % what)

    def open_presets(self, app):
        app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        app.key("ctrl+shift+p")
        presets = app.window("Presets")
        wait_for(lambda: app.find_all(name="Web Image", role="list item", within=presets), what="the presets")
        return presets

    def test_the_presets_windows_menu_switch_and_the_editors_switches(self):
        app = self.start_app()
        presets = self.open_presets(app)
        home = app.home
        wait_for(lambda: store_path(home) and published_names(home) is not None, what="the store and the manifest")

        def menu_state():
            """The row's flag in the database, in the published presets, and in the chip's count;
            None until all three agree."""
            shows, _ = stored_preset(home, "Web Image")
            published = "Web Image" in (published_names(home) or [])
            count = sum(stored_preset(home, name)[0] for name in preset_names(home))
            chip = app.find_all(name="%d of 8 in the file manager menu" % count, within=presets)
            return shows if shows == published and chip else None
        self.flip_with_each_action(app, find_switch(app, "Menu, Web Image", presets), menu_state,
                                   "the Web Image row's menu switch")

        # The editor's switches change the open preset's draft; Save stores it.
        app.press(app.find(name="Web Image", role="list item", within=presets))
        dates = find_switch(app, "Keep file dates", presets)
        before = stored_preset(home, "Web Image")[1].get("preserveFileDates", False)
        for action in ACTIONS:
            with self.subTest(switch="Keep file dates", action=action):
                self.assertEqual(checked(dates), before)
                app.do_action(dates, action)
                wait_for(lambda: checked(dates) == (not before), 10, "the switch to flip")
                save = wait_for(lambda: next((node for node in app.find_all(name="Save", role="push button",
                                                                             within=presets)
                                              if node.getState().contains(pyatspi.STATE_SENSITIVE)), None),
                                what="Save to be offered")
                app.do_action(save)
                wait_for(lambda: stored_preset(home, "Web Image")[1].get("preserveFileDates", False) == (not before),
                         20, "Keep file dates stored as %s after %r" % (not before, action))
                before = not before

    def test_a_refused_ninth_menu_preset_stays_switched_off(self):
        app = self.start_app()
        presets = self.open_presets(app)
        home = app.home
        wait_for(lambda: store_path(home), what="the store")
        # Switch on presets until the menu is full, then one more.
        for name in preset_names(home):
            if sum(stored_preset(home, other)[0] for other in preset_names(home)) >= 8:
                break
            if not stored_preset(home, name)[0]:
                switch = find_switch(app, "Menu, " + name, presets)
                app.do_action(switch, "Toggle")
                wait_for(lambda: stored_preset(home, name)[0], 20, "%s in the menu" % name)
        refused = next(name for name in preset_names(home) if not stored_preset(home, name)[0])
        switch = find_switch(app, "Menu, " + refused, presets)
        for action in ACTIONS:
            with self.subTest(action=action):
                app.do_action(switch, action)
                app.find(name="8 of 8 in the file manager menu", within=presets)
                # The switch goes back to what the store kept.
                wait_for(lambda: not checked(switch), 10, "the refused switch to show off")
                self.assertFalse(stored_preset(home, refused)[0])
                self.assertNotIn(refused, published_names(home))

    def test_the_general_panes_switches(self):
        app = self.start_app()
        app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        app.key("ctrl+comma")
        settings = app.window("Settings")
        app.do_action(app.find(name="General", role="page tab", within=settings))
        home = app.home
        for name, key in (("Notify when finished", "tamble.notifyWhenFinished"),
                          ("Show converted files", "tamble.revealAfterConvert"),
                          ("Show the window for files from outside", "tamble.showWindowOnDrop")):
            switch = find_switch(app, name, settings)
            # A key not written yet reads as what the switch showed first.
            shown = checked(switch)

            def stored(key=key, shown=shown):
                value = setting(home, key)
                return shown if value is None else value == "true"
            self.flip_with_each_action(app, switch, stored, name)

    def test_the_folder_bars_subfolder_switch(self):
        # A pasted folder with a picture of its own and one in a subfolder: the switch decides whether
        # the queue holds the subfolder's picture.
        trip = os.path.join(self.session.root, "Trip")
        os.makedirs(os.path.join(trip, "Day 2"), exist_ok=True)
        shutil.copy(os.path.join(FIXTURES, "intake", "image.png"), os.path.join(trip, "harbour.png"))
        shutil.copy(os.path.join(FIXTURES, "intake", "image.png"), os.path.join(trip, "Day 2", "market.png"))
        app = self.start_app()
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, [trip])
        app.key("ctrl+v")
        wait_for(lambda: rows(app, window, "harbour.png"), what="the folder's picture in the queue")
        switch = find_switch(app, "Include subfolders, Trip", window)
        self.flip_with_each_action(app, switch, lambda: bool(rows(app, window, "market.png")),
                                   "the folder's subfolder switch")

    def test_the_onboardings_menu_switches(self):
        app = self.start_app(onboarded=False)
        window = app.window("Welcome")
        home = app.home

        def at_presets_step():
            if app.find_all(name="Get Started", role="push button", within=window):
                return True
            for button in app.find_all(name="Continue", role="push button", within=window):
                app.do_action(button)
            return False
        wait_for(at_presets_step, 90, "the onboarding's presets step", interval=0.5)
        wait_for(lambda: store_path(home), what="the store")

        def state():
            """The flag in the database, once the step's count says as many as the database has
            (the menus are published once the main window opens)."""
            shows, _ = stored_preset(home, "Web Image")
            count = sum(stored_preset(home, name)[0] for name in preset_names(home))
            return shows if app.find_all(name="%d of 8 in the file manager menu" % count, within=window) else None
        self.flip_with_each_action(app, find_switch(app, "Web Image", window), state, "the onboarding's Web Image")

        # With the menu full, the switches of the presets left out cannot be used, and read so; one
        # switched off frees them again.
        def sensitive(name):
            return find_switch(app, name, window).getState().contains(pyatspi.STATE_SENSITIVE)
        for name in preset_names(home):
            if sum(stored_preset(home, other)[0] for other in preset_names(home)) >= 8:
                break
            if not stored_preset(home, name)[0]:
                app.do_action(find_switch(app, name, window), "Toggle")
                wait_for(lambda: stored_preset(home, name)[0], 20, "%s in the menu" % name)
        left_out = next(name for name in preset_names(home) if not stored_preset(home, name)[0])
        wait_for(lambda: not sensitive(left_out), 10, "%s to read as unusable" % left_out)
        app.do_action(find_switch(app, "Web Image", window), "Toggle")
        wait_for(lambda: sensitive(left_out), 10, "%s to read as usable again" % left_out)


def preset_names(home):
    with sqlite3.connect(store_path(home)) as store:
        return [row[0] for row in store.execute("SELECT name FROM Preset ORDER BY sortOrder")]


if __name__ == "__main__":
    main()
