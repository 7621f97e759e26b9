"""The file dialogs on a plain X session (no desktop's own dialogs): a file picked in them arrives."""

import json
import os
import pwd
import shutil
import sqlite3
import time
import uuid

from tamble_e2e import Session, SessionTestCase, collect, main, wait_for

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
MAIN_TITLE = "Tamble"
# The home folder of the account, where the dialogs open first (the tests' HOME is another folder).
ACCOUNT_HOME = pwd.getpwuid(os.getuid()).pw_dir


def menu(app, *path):
    """Chooses a menu bar command by its titles, as a screen reader user would."""
    for title in path:
        app.press(app.find(name=title, role="menu item"))


def click_item(app, dialog, name):
    """Clicks a file in the dialog's list near its start: the list reports an item as wide as its
    column, while only its icon and name take a click."""
    import pyatspi

    def place():
        node = app.find(name=name, within=dialog)
        try:
            return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except NotImplementedError:
            # The list read its folder again after the tree was read: the cells read then are gone
            # and have no place. The dialog is read afresh.
            dialog.clear_cache()
            raise
    box = wait_for(place, what="the place of %s" % name)
    app.session.click_at(box.x + min(box.width, 24), box.y + box.height / 2)


def shown_folder(app, dialog):
    """The folder the dialog lists, as its Look in box names it."""
    return app.find(role="combo box", within=dialog).name


def type_into_name_field(app, dialog, text):
    """Replaces what the dialog's name field holds with `text`, as a keyboard user types it (its
    label is "File name:", or "Directory:" in a folder chooser)."""
    field = app.find(role="text", within=dialog)
    app.press(field)
    app.key("ctrl+a")
    app.type_text(text)
    wait_for(lambda: field.queryText().getText(0, -1) == text, 60, "%r in the name field" % text)


def press_accept(app, dialog, dialog_title, accept):
    """Presses the dialog's accept button until the dialog goes: a first press may only close the
    list of completions that typing a path opened over it."""
    for attempt in range(3):
        app.press(app.find(name=accept, role="push button", within=dialog))
        try:
            app.absent(name=dialog_title, role="dialog", timeout=5 if attempt < 2 else 60)
            return
        except AssertionError:
            if attempt == 2:
                raise


def pick_in_dialog(app, dialog_title, file_name, accept):
    """Selects `file_name` in the open file dialog's current folder (unless None: what it proposes)
    and presses its accept button."""
    dialog = app.find(name=dialog_title, role="dialog")
    if file_name is not None:
        try:
            app.find(name=file_name, within=dialog)
        except AssertionError as error:
            app.screenshot("dialog-without-" + file_name)
            names = []
            collect(dialog, lambda node: bool(node.name), names)
            raise AssertionError("%s; the dialog shows: %s" % (error, ", ".join(sorted({n.name for n in names}))))
        click_item(app, dialog, file_name)
    press_accept(app, dialog, dialog_title, accept)


def choose_by_path(app, dialog_title, path, accept):
    """Chooses a file in the open dialog by typing its path into the name field, as a keyboard user
    does, and presses the accept button."""
    dialog = app.find(name=dialog_title, role="dialog")
    type_into_name_field(app, dialog, path)
    press_accept(app, dialog, dialog_title, accept)


class FileDialogsTest(SessionTestCase):
    """On a laptop's screen, where a preset's destination lies below the editor's fold. (One session
    for the file: the accessibility bindings stay with the first session's bus.)"""

    @classmethod
    def setUpClass(cls):
        cls.session = Session(1366, 768)
        cls.session.start()

    def folder_with(self, name, source):
        folder = os.path.join(self.session.root, self.id().rsplit(".", 1)[-1])
        os.makedirs(folder, exist_ok=True)
        shutil.copy(source, os.path.join(folder, name))
        return folder

    def test_add_files_through_the_dialog_puts_the_picked_file_in_the_queue(self):
        for how in ("button", "Ctrl+O"):
            with self.subTest(how):
                folder = self.folder_with("photo.jpg", os.path.join(FIXTURES, "images", "orientation6_gps.jpg"))
                # Started from a file manager in that folder: the dialog opens in the home folder of
                # the account instead, not in a working folder the user did not choose.
                app = self.start_app(cwd=folder)
                app.window(MAIN_TITLE)
                if how == "button":
                    # The drop well is the browse button of an empty queue.
                    app.press(app.find(name="Drop files or folders here", role="push button"))
                else:
                    app.focus(MAIN_TITLE)
                    app.key("ctrl+o")
                self.assertEqual(shown_folder(app, app.find(name="Choose files to convert", role="dialog")),
                                 ACCOUNT_HOME)
                choose_by_path(app, "Choose files to convert", os.path.join(folder, "photo.jpg"), "Add")
                wait_for(lambda: queue_shows(app, "photo.jpg"), what="the file in the queue")
                self.assertTrue(app.running())
                app.kill()

    def test_add_files_takes_many_files_chosen_with_ctrl_or_ctrl_a_in_one_pass(self):
        folder = os.path.join(self.session.root, "many")
        os.makedirs(folder, exist_ok=True)
        photo = os.path.join(FIXTURES, "images", "orientation6_gps.jpg")
        for name in ("a.jpg", "b.jpg", "c.jpg", "d.jpg"):
            shutil.copy(photo, os.path.join(folder, name))
        with open(os.path.join(folder, "notes.txt"), "w", encoding="utf-8") as notes:
            notes.write("not a picture\n")
        app = self.start_app(cwd=folder)
        app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        app.key("ctrl+o")
        # A window of its own, not a panel squeezed into the main window; a first file chosen by its
        # path.
        app.window("Choose files to convert")
        choose_by_path(app, "Choose files to convert", os.path.join(folder, "a.jpg"), "Add")
        wait_for(lambda: queue_shows(app, "a.jpg"), what="the first file in the queue")

        # Opened again, the dialog shows the folder of that choice; the places list the home folder.
        # (Qt's list tells assistive technologies only of the files it held when first asked, here
        # the first: the others are reached from it.)
        app.focus(MAIN_TITLE)
        app.key("ctrl+o")
        dialog = app.window("Choose files to convert")
        self.assertEqual(shown_folder(app, dialog), folder)
        app.find(name=os.path.basename(app.home), role="list item", within=dialog)

        # Two of the three others, chosen with the keys that add to a selection, arrive in one pass:
        # Down selects b.jpg, Ctrl+Down goes on to d.jpg without selecting, Ctrl+Space adds it.
        click_item(app, dialog, "a.jpg")
        app.key("Down", "ctrl+Down", "ctrl+Down", "ctrl+space")
        field = app.find(name="File name:", role="text", within=dialog)
        wait_for(lambda: field.queryText().getText(0, -1) == '"b.jpg" "d.jpg"', 60, "b.jpg and d.jpg chosen")
        app.press(app.find(name="Add", role="push button", within=dialog))
        app.absent(name="Choose files to convert", role="dialog")
        wait_for(lambda: all(queue_shows(app, name) for name in ("a.jpg", "b.jpg", "d.jpg")),
                 what="the three files in the queue")
        self.assertFalse(queue_shows(app, "c.jpg"))

        # By keyboard: Ctrl+A in the file list and Return take every file the folder holds: the dialog
        # opens on all files, so one the program cannot convert arrives as a skipped row that says
        # why rather than being hidden. The dialog opens where the last files were chosen.
        app.focus(MAIN_TITLE)
        app.key("ctrl+o")
        dialog = app.window("Choose files to convert")
        self.assertEqual(shown_folder(app, dialog), folder)
        self.assertEqual(type_choices(app, dialog), 1, "the dialog offers a type filter")
        click_item(app, dialog, "a.jpg")
        app.key("ctrl+a")
        app.key("Return")
        app.absent(name="Choose files to convert", role="dialog")
        wait_for(lambda: queue_shows(app, "c.jpg"), what="the fourth file in the queue")
        wait_for(lambda: queue_shows(app, "notes.txt"), what="the file the program cannot convert, as a skipped row")
        self.assertTrue(app.running())

    def test_presets_export_to_and_import_from_a_file_picked_in_the_dialogs(self):
        # The working folder a file manager could leave; the dialogs start in the account's home
        # folder instead.
        folder = os.path.join(self.session.root, "transfer")
        os.makedirs(folder, exist_ok=True)
        exporter = self.start_app(cwd=folder)
        transfer(exporter, "Export Presets…")
        # The dialog proposes a file name in the account's home folder; the test keeps to its own
        # home, typed into the name field, where Export writes it.
        dialog = exporter.find(name="Save your presets to a file", role="dialog")
        self.assertEqual(shown_folder(exporter, dialog), ACCOUNT_HOME)
        self.assertEqual(exporter.find(name="File name:", role="text", within=dialog).queryText().getText(0, -1),
                         "Tamble-presets.json")
        exported = os.path.join(exporter.home, "Tamble-presets.json")
        type_into_name_field(exporter, dialog, exported)
        pick_in_dialog(exporter, "Save your presets to a file", None, "Export")
        wait_for(lambda: os.path.exists(exported) and os.path.getsize(exported) > 0, what="the exported file")
        self.assertFalse(os.path.exists(os.path.join(folder, "Tamble-presets.json")))
        with open(exported, encoding="utf-8") as file:
            document = json.load(file)

        # The exporter quits first: two windows titled alike at the same place would let a click
        # meant for one land on the other.
        exporter.focus(MAIN_TITLE)
        exporter.key("ctrl+q")
        self.assertEqual(exporter.wait_exit(), 0)

        # A preset of a name no store has yet, imported into another home.
        rename_first_preset(document, "Picked From The Dialog")
        importer = self.start_app(cwd=folder)
        with open(os.path.join(importer.home, "renamed.json"), "w", encoding="utf-8") as file:
            json.dump(document, file)
        transfer(importer, "Import Presets…")
        choose_by_path(importer, "Choose a presets file to import", os.path.join(importer.home, "renamed.json"), "Import")
        wait_for(lambda: "Picked From The Dialog" in stored_preset_names(importer.home),
                 what="the imported preset in the store")
        self.assertTrue(importer.running())

        # A store that takes no more writes: the same import again adds nothing and says so.
        stored = stored_preset_names(importer.home)
        refuse_preset_writes(importer.home)
        # The dialog opens where the last file was imported from.
        transfer(importer, "Import Presets…")
        dialog = importer.find(name="Choose a presets file to import", role="dialog")
        self.assertEqual(shown_folder(importer, dialog), importer.home)
        choose_by_path(importer, "Choose a presets file to import", "renamed.json", "Import")
        importer.find(name="Nothing was imported: the presets could not be saved.", within=importer.window("Presets"))
        importer.screenshot("presets-import-not-saved")
        self.assertEqual(stored_preset_names(importer.home), stored)
        self.assertTrue(importer.running())

    def test_a_folder_taken_from_the_completions_is_gone_into_with_no_list_over_it(self):
        """The start of a folder's name typed, Down and Return go into the folder: the dialog lists it,
        no list of its content is left over the dialog, and the first click picks a file."""
        root = os.path.join(self.session.root, "completed")
        for name in ("photos", "other"):
            os.makedirs(os.path.join(root, name), exist_ok=True)
        # Both choosers list it: the presets one shows JSON files only.
        with open(os.path.join(root, "photos", "a.json"), "w", encoding="utf-8") as file:
            json.dump({"presets": []}, file)
        app = self.start_app()
        app.window(MAIN_TITLE)
        for title, opening in (
                ("Choose files to convert", lambda: (app.focus(MAIN_TITLE), app.key("ctrl+o"))),
                # A save chooser goes into a folder taken so, as an open one does.
                ("Save your presets to a file", lambda: transfer(app, "Export Presets…"))):
            with self.subTest(title):
                opening()
                dialog = app.window(title)
                type_into_name_field(app, dialog, os.path.join(root, "pho"))
                wait_for(lambda: completion_lists(app), 60, "the list of completions")
                app.key("Down", "Return")
                wait_for(lambda: shown_folder(app, dialog) == os.path.join(root, "photos"), 60, "the folder gone into")
                # The folder's files are read (the list tells of its first only): a list of them over
                # the dialog would show by now.
                app.find(name="a.json", within=dialog)
                self.assertEqual(completion_lists(app), [], "a list of completions over the dialog")
                click_item(app, dialog, "a.json")
                field = app.find(role="text", within=dialog)
                wait_for(lambda: field.queryText().getText(0, -1) == "a.json", 60, "the first click to pick a.json")
                app.press(app.find(name="Cancel", role="push button", within=dialog))
                app.absent(name=title, role="dialog")
                self.assertEqual(completion_lists(app), [])
        self.assertTrue(app.running())

    def test_a_closed_chooser_leaves_the_screen_readers_tree_and_the_focus_comes_back(self):
        """A chooser closed by Escape, Cancel or its choice is gone for a screen reader too: no window
        of it stays in the tree (Qt kept it, its cells read as showing and its name field as focused),
        and the focus is back on the main window's control that had it."""
        import pyatspi
        folder = self.folder_with("a.jpg", os.path.join(FIXTURES, "images", "orientation6_gps.jpg"))
        app = self.start_app()
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        app.key("Tab")
        control = wait_for(lambda: focused_nodes(window), 60, "a focused control in the main window")[-1]
        before = (control.getRoleName(), control.name)

        def escape(dialog):
            app.key("Escape")

        def cancel(dialog):
            app.press(app.find(name="Cancel", role="push button", within=dialog))

        def choose(dialog):
            type_into_name_field(app, dialog, folder)
            app.key("Return")
        for keys, title, close in (("ctrl+o", "Choose files to convert", escape),
                                   ("ctrl+shift+o", "Choose a folder to convert", cancel),
                                   ("ctrl+o", "Choose files to convert", cancel),
                                   ("ctrl+shift+o", "Choose a folder to convert", choose)):
            with self.subTest(title=title, close=close.__name__):
                app.focus(MAIN_TITLE)
                app.key(keys)
                dialog = app.window(title)
                app.find(role="text", within=dialog)
                close(dialog)
                root = app.accessible()
                wait_for(lambda: not [root.getChildAtIndex(i) for i in range(root.childCount)
                                      if root.getChildAtIndex(i).getRoleName() == "dialog"],
                         60, "the closed chooser to leave the tree")
                self.assertTrue(all(top_window(node) == window for node in focused_nodes(root)))
                if close is not choose:
                    # (A choice fills the queue, which replaces the control.)
                    focused = wait_for(lambda: focused_nodes(root), 60, "a focused control")
                    self.assertEqual([(node.getRoleName(), node.name) for node in focused
                                      if node.getRoleName() not in ("frame", "filler", "panel")], [before])
        wait_for(lambda: queue_shows(app, "a.jpg"), what="the chosen folder's file in the queue")
        self.assertTrue(app.running())

    def test_a_path_typed_with_return_leaves_nothing_of_the_chooser_and_the_next_click_counts(self):
        """A path typed into a chooser's name field opens its list of completions; Return takes the path.
        Then neither the chooser nor its list is left over the program's window, and the very next click
        there does what it says (Convert, Save, Done did nothing on a first click)."""
        shots = os.environ.get("TAMBLE_CHOOSER_SHOTS")
        root = os.path.join(self.session.root, "typed")
        for name in ("photos", "photos-old", "photos-2024", "out", "out-old"):
            os.makedirs(os.path.join(root, name), exist_ok=True)
        shutil.copy(os.path.join(FIXTURES, "images", "orientation6_gps.jpg"), os.path.join(root, "photos", "a.jpg"))
        app = self.start_app()
        import pyatspi

        def take_by_return(title, path, shot):
            dialog = app.window(title)
            field = app.find(role="text", within=dialog)
            app.press(field)
            app.key("ctrl+a")
            app.type_text(path)
            wait_for(lambda: field.queryText().getText(0, -1) == path, 60, "%r in the name field" % path)
            # The path's siblings share its start: the list of completions shows over the chooser.
            wait_for(lambda: completion_lists(app), 60, "the list of completions of %r" % path)
            if shots:
                os.makedirs(shots, exist_ok=True)
                shutil.copy(app.screenshot(shot + "-before"), os.path.join(shots, shot + "-before.png"))
            # The first Return may only close the list of completions; the chooser takes a second.
            for attempt in range(3):
                app.key("Return")
                try:
                    app.absent(name=title, role="dialog", timeout=5 if attempt < 2 else 60)
                    break
                except AssertionError:
                    if attempt == 2:
                        raise
            if shots:
                os.makedirs(shots, exist_ok=True)
                shutil.copy(app.screenshot(shot), os.path.join(shots, shot + ".png"))
            # No window of the program's is left but its own: a list of completions reads as a list
            # outside every window.
            self.assertEqual(completion_lists(app), [], "a list of completions left after %s" % title)

        # The destination chooser of a preset, then Save with one click. The destination lies below
        # the editor's fold: the editor is scrolled to it, as a user turns the wheel.
        app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        app.key("ctrl+shift+p")
        presets = app.window("Presets")
        app.focus("Presets")
        app.press(app.find(name="Web Image", role="list item", within=presets))
        editor = app.find(name="Edit output", role="panel", within=presets)
        destination = scroll_to(app, editor.parent, lambda: next(
            (node for node in app.find_all(role="combo box", within=editor, showing=False)
             if node.name in ("Destination, Subfolder", "Destination, Same folder")), None), "the destination box")
        app.click(destination)
        app.press(app.find(name="Chosen folder", role="menu item", within=presets))
        app.press(app.find(name="Choose…", role="push button", within=editor))
        take_by_return("Choose a Folder", os.path.join(root, "out"), "destination-after-return")
        save = wait_for(lambda: next((node for node in app.find_all(name="Save", role="push button", within=presets)
                                      if node.getState().contains(pyatspi.STATE_SENSITIVE)), None),
                        what="Save to be offered")
        app.click(save)
        wait_for(lambda: os.path.join(root, "out") in json.dumps(stored_recipe(app.home, "Web Image")),
                 20, "the chosen folder stored by the first click on Save")

        # Import, then Done with one click.
        document = {"presets": []}
        with open(os.path.join(app.home, "none.json"), "w", encoding="utf-8") as file:
            json.dump(document, file)
        transfer(app, "Import Presets…")
        take_by_return("Choose a presets file to import", os.path.join(app.home, "none.json"), "import-after-return")
        app.click(app.find(name="Done", role="push button", within=app.window("Presets")))
        app.absent(name="Presets", role="frame", timeout=20)

        # Add Folder, then Convert with one click (last: a run's end brings the main window to the front).
        app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        app.key("ctrl+shift+o")
        take_by_return("Choose a folder to convert", os.path.join(root, "photos"), "add-folder-after-return")
        wait_for(lambda: queue_shows(app, "a.jpg"), what="the folder's file in the queue")
        convert = wait_for(lambda: next((node for node in app.find_all(role="push button")
                                         if (node.name or "").startswith("Convert")), None), what="Convert")
        app.click(convert)
        source = os.path.join(root, "photos", "a.jpg")
        wait_for(lambda: any(os.path.join(folder, name) != source
                             for folder, _, names in os.walk(root) for name in names),
                 what="the conversion the first click on Convert starts")

        self.assertTrue(app.running())


def scroll_to(app, view, control, what):
    """Turns the mouse wheel over a scrolling view, a notch at a time, until `control()` gives a control
    shown whole inside it; returns that control."""
    import pyatspi

    def box(node):
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return extents.x, extents.y, extents.width, extents.height

    x, y, width, height = box(view)
    # At the view's edge, beside its controls: a notch there scrolls the view, never changes a value.
    app.session.xdotool("mousemove", "--sync", x + 4, y + height // 2)

    def shown_or_scroll():
        node = control()
        if node is not None:
            left, top, w, h = box(node)
            if w > 0 and h > 0 and top >= y and top + h <= y + height and left >= x and left + w <= x + width:
                return node
        app.session.xdotool("click", 5)
        return None
    return wait_for(shown_or_scroll, 60, what, interval=0.3)


def transfer(app, command):
    """Opens the presets window and chooses an export or import command from its transfer menu."""
    app.window(MAIN_TITLE)
    app.focus(MAIN_TITLE)
    app.key("ctrl+shift+p")
    window = app.window("Presets")
    button = app.find(name="Export and import", role="push button", within=window)
    app.press(button)
    pressed = [time.monotonic()]

    def menu_open():
        if app.find_all(name=command, role="menu item", within=window):
            return True
        if time.monotonic() - pressed[0] > 2:
            app.press(button)  # again, if the window moved under the first click
            pressed[0] = time.monotonic()
        return False
    wait_for(menu_open, what="the transfer menu", interval=0.2)
    app.press(app.find(name=command, role="menu item", within=window))


def rename_first_preset(document, name):
    """Makes the first exported preset a new one (an identifier no store has) of this name."""
    preset = document["presets"][0]
    preset["id"] = str(uuid.uuid4()).upper()
    preset["name"] = name


def stored_preset_names(home):
    for folder, _, names in os.walk(os.path.join(home, ".local", "share")):
        if "tamble.sqlite" in names:
            with sqlite3.connect(os.path.join(folder, "tamble.sqlite")) as store:
                return [row[0] for row in store.execute("SELECT name FROM Preset")]
    return []


def refuse_preset_writes(home):
    """Makes every later write to the presets of the store fail, as a full disk would."""
    for folder, _, names in os.walk(os.path.join(home, ".local", "share")):
        if "tamble.sqlite" in names:
            with sqlite3.connect(os.path.join(folder, "tamble.sqlite")) as store:
                for what in ("INSERT", "UPDATE", "DELETE"):
                    store.execute(f"CREATE TRIGGER refuse{what} BEFORE {what} ON Preset "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
            return
    raise AssertionError("no store in " + home)


def focused_nodes(root):
    """The nodes below `root` that say they have the keyboard focus, outermost first."""
    import pyatspi
    found = []
    collect(root, lambda node: node.getState().contains(pyatspi.STATE_FOCUSED), found)
    return found


def top_window(node):
    """The top-level window a node is in."""
    while node.parent is not None and node.parent.getRoleName() != "application":
        node = node.parent
    return node


def type_choices(app, dialog):
    """How many choices the dialog's type box offers (the last of its boxes; the first is Look in)."""
    boxes = app.find_all(role="combo box", within=dialog)
    items = []
    collect(boxes[-1], lambda node: node.getRoleName() == "list item", items)
    return len(items)


def completion_lists(app):
    """The program's shown popups (a list of completions is one, a window of its own over the others,
    which the accessibility tree does not list)."""
    shown = app.session.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)]).stdout.split()
    return [wid for wid in shown
            if b"Override Redirect State: yes" in app.session.run(["xwininfo", "-id", wid]).stdout]


def stored_recipe(home, name):
    """The recipe of the stored preset of that name, as the database holds it."""
    for folder, _, names in os.walk(os.path.join(home, ".local", "share")):
        if "tamble.sqlite" in names:
            with sqlite3.connect(os.path.join(folder, "tamble.sqlite")) as store:
                row = store.execute("SELECT recipeRaw FROM Preset WHERE name = ?", (name,)).fetchone()
            recipe = row[0] if row else None
            return json.loads(recipe.decode() if isinstance(recipe, bytes) else recipe) if recipe else None
    return None


def queue_shows(app, file_name):
    """Whether the main window's file list shows the file's row (read as its name, then its facts)."""
    return [node for node in app.find_all(role="list item") if (node.name or "").startswith(file_name + ",")]


if __name__ == "__main__":
    main()
