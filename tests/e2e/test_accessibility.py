"""What a screen reader and a keyboard user meet: every window's controls have spoken names (not
identifiers, not the same name twice side by side), a button acts on the reader's press action, the
result card draws where the main window is out of sight, and History and the presets window are
worked with keys alone."""

import os
import subprocess
import time

import pyatspi

from tamble_e2e import SessionTestCase, collect, is_showing, main, wait_for
from test_keyboard_focus import within
from test_keyboard_walk import start_file_manager_stand_in
from test_main_window import large_png, named_starting, put_files_on_clipboard, row
from test_windows import window_state

MAIN_TITLE = "Tamble"
# Roles a user acts on: each needs a name of its own.
CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "combo box", "link", "menu item",
                 "check menu item", "radio menu item", "page tab", "text", "entry", "slider", "spin button",
                 "list item", "switch"}


# Roles of what only shows: never a place for the keyboard focus.
TEXT_ROLES = {"label", "static", "heading", "paragraph", "caption"}
# Where Tab may stop: a control, or a list whose rows the arrows then walk.
TAB_STOP_ROLES = CONTROL_ROLES | {"list", "table", "tree"}


def looks_like_identifier(name):
    return "." in name and " " not in name and not name.replace(".", "").isdigit()


def audit(node, path="", problems=None):
    """Walks the tree below `node`; answers the problems found as readable lines."""
    import pyatspi
    problems = [] if problems is None else problems
    try:
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return problems
    seen = {}
    for child in children:
        if child is None or not is_showing(child):
            continue
        try:
            role = child.getRoleName()
            name = child.name or ""
            focusable = child.getState().contains(pyatspi.STATE_FOCUSABLE)
        except Exception:
            continue
        where = "%s/%s %r" % (path, role, name)
        if name and looks_like_identifier(name):
            problems.append("identifier for a name: " + where)
        if focusable and role in CONTROL_ROLES:
            if not name.strip():
                problems.append("no name: " + where)
            else:
                seen.setdefault((role, name), []).append(child)
        audit(child, "%s/%s" % (path, role), problems)
    for (role, name), nodes in seen.items():
        if len(nodes) > 1:
            problems.append("%d siblings named %r (%s) under %s" % (len(nodes), name, role, path or "the window"))
    return problems


def texts_taking_focus(window):
    """The shown texts of the window that say they can take, or have, the keyboard focus."""
    found = []
    collect(window, lambda node: (is_showing(node) and node.getRoleName() in TEXT_ROLES
                                  and (node.getState().contains(pyatspi.STATE_FOCUSABLE)
                                       or node.getState().contains(pyatspi.STATE_FOCUSED))), found)
    return ["%s %r" % (node.getRoleName(), node.name) for node in found]


def tab_walk(app, window, limit=40):
    """Presses Tab until the focus comes back to where the walk started (or `limit` times); answers
    the stops that are no control, or are not on screen, as readable lines."""
    problems = []
    first = None
    for _ in range(limit):
        app.key("Tab")
        node = wait_for(lambda: focused_in(window), timeout=60, what="a focused control")
        try:
            stop = (node.getRoleName(), node.name, tuple(node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)))
        except Exception:
            continue
        if stop == first:
            break
        first = first or stop
        if stop[0] not in TAB_STOP_ROLES or not is_showing(node):
            problems.append("Tab stops on %s %r%s" % (stop[0], stop[1], "" if is_showing(node) else " (hidden)"))
    return problems


def window_ids(session, pid):
    return session.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)]).stdout.split()


def convert_out_of_sight(session, app, convert, main_id):
    """Starts a run that ends out of sight, however soon it ends: the main window is minimised first,
    and once the window manager has it iconic and has taken the focus from it, Convert is pressed by
    its accessible action, as a screen reader does."""
    session.xdotool("windowminimize", main_id)
    wait_for(lambda: window_state(session, main_id) == "Iconic", 60, "the main window minimised")
    wait_for(lambda: session.run(["xdotool", "getactivewindow"]).stdout.strip() != main_id.encode(), 60,
             "the focus taken from the main window")
    app.do_action(convert)


def colours_in(session, wid):
    """How many distinct colours the window shows on screen."""
    out = session.run(["import", "-window", wid, "-format", "%k", "info:"]).stdout.decode().strip()
    return int(out or "0")


class AccessibilityTest(SessionTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A run shows its outputs in the file manager: a stand-in answers, where a real one would
        # open a window that takes the keyboard from the program whenever it is ready.
        start_file_manager_stand_in(cls.session)

    def files(self, count=3):
        pictures = os.path.join(self.session.root, "Pictures-%d" % time.monotonic_ns())
        first = large_png(pictures, "photo-0.png")
        return pictures, [first] + [large_png(pictures, "photo-%d.png" % i, like=first) for i in range(1, count)]

    def test_every_window_names_its_controls_for_a_screen_reader(self):
        pictures, files = self.files(2)
        app = self.start_app(cwd=pictures)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, files)
        app.key("ctrl+v")
        row(app, window, "photo-0.png")
        problems = ["main window: " + p for p in audit(window)]
        # The group's drawer with its output card, opened through the reader's press.
        chip = wait_for(lambda: next((node for node in app.find_all(role="push button", within=window)
                                      if node.name == "Web Image"), None), what="the group's target chip")
        app.do_action(chip)
        app.find(name="Add another output", within=window)
        problems += ["drawer: " + p for p in audit(window)]
        app.key("Escape")

        app.key("ctrl+comma")
        settings = app.window("Settings")
        for pane in ("General", "Permissions", "About"):
            app.do_action(app.find(name=pane, role="page tab", within=settings))
            time.sleep(0.5)
            problems += ["settings %s: %s" % (pane, p) for p in audit(settings)]
        app.focus("Settings")
        app.key("ctrl+w")

        app.focus(MAIN_TITLE)
        app.key("ctrl+shift+p")
        presets = app.window("Presets")
        app.find(name="Done", role="push button", within=presets)
        problems += ["presets: " + p for p in audit(presets)]
        app.focus("Presets")
        app.key("ctrl+w")
        self.assertEqual(problems, [], "\n".join(problems))

        # Convert through the reader's press action: the run starts and ends with its summary.
        convert = wait_for(lambda: named_starting(app, "Convert 2", "push button"), what="Convert")
        app.do_action(convert, "Press")
        app.find(name="Done", role="push button", within=window)

        app.focus(MAIN_TITLE)
        app.key("ctrl+y")
        app.find(name="Back", role="push button", within=window)
        problems = ["history: " + p for p in audit(window)]
        # In the history, not the queue's chip of the same name that it covers as it fades in.
        history = app.find(name="History", role="panel", within=window)
        run = wait_for(lambda: next((node for node in app.find_all(role="push button", within=history)
                                     if (node.name or "").startswith("Web Image")), None), what="the run's card")
        app.do_action(run)
        app.find(name="Show in Folder", role="push button", within=window)
        problems += ["history detail: " + p for p in audit(window)]
        self.assertEqual(problems, [], "\n".join(problems))

    def test_tab_goes_from_control_to_control_and_no_text_takes_the_focus(self):
        """In every window, in English and German: Tab stops only on shown controls, and no text that
        only shows (a chip, a count, the brand, the undone mark) says it can take the focus, which
        screen readers then move onto."""
        for language, convert, undo, history in (("en", "Convert 1 File", "Undo", "History"),
                                                 ("de", "1 Datei konvertieren", "Rückgängig", "Verlauf")):
            with self.subTest(language):
                pictures, files = self.files(1)
                app = self.start_app(cwd=pictures, defaults={"tamble.uiLanguage": language})
                window = app.window(MAIN_TITLE)
                app.focus(MAIN_TITLE)
                put_files_on_clipboard(self.session, files)
                app.key("ctrl+v")
                row(app, window, "photo-0.png")
                problems = ["main window: " + p for p in texts_taking_focus(window) + tab_walk(app, window)]

                app.key("ctrl+comma")
                problems += self.walk_settings(app, language)

                app.focus(MAIN_TITLE)
                app.key("ctrl+shift+p")
                presets = wait_for(lambda: next((w for w in app.windows() if is_showing(w)
                                                 and w.name not in (MAIN_TITLE, "")), None), what="the presets window")
                app.find(role="list item", within=presets)
                app.focus(presets.name)
                problems += ["presets: " + p for p in texts_taking_focus(presets) + tab_walk(app, presets)]
                app.key("ctrl+w")

                # A run, then History with the run undone: its card shows the undone mark.
                app.do_action(wait_for(lambda: named_starting(app, convert, "push button"), what="Convert"))
                made = lambda: sum(len(names) for _, _, names in os.walk(pictures)) - len(files)
                wait_for(lambda: made() == 1, what="the output")
                app.focus(MAIN_TITLE)
                app.key("ctrl+y")
                # The run's Undo in the history, not the one of the queue's run bar that the history
                # covers as it fades in, which takes no press.
                app.do_action(app.find(name=undo, role="push button",
                                       within=app.find(name=history, role="panel", within=window)))
                wait_for(lambda: made() == 0, what="the output taken back")
                app.absent(name=undo, role="push button", within=window)
                app.focus(MAIN_TITLE)
                problems += ["history: " + p for p in texts_taking_focus(window) + tab_walk(app, window)]
                self.assertEqual(problems, [], "\n".join(problems))
                app.kill()

    def walk_settings(self, app, language):
        """Each pane of the settings window, walked; the window is closed after."""
        titles = {"en": ("Settings", ("General", "Permissions", "About")),
                  "de": ("Einstellungen", ("Allgemein", "Berechtigungen", "Über"))}[language]
        settings = app.window(titles[0])
        app.focus(titles[0])
        problems = []
        for pane in titles[1]:
            app.do_action(app.find(name=pane, role="page tab", within=settings))
            problems += ["settings %s: %s" % (pane, p) for p in texts_taking_focus(settings) + tab_walk(app, settings)]
        app.key("ctrl+w")
        app.absent(name=titles[0], role="frame")
        return problems

    def test_the_presets_windows_destination_box_reads_what_it_sets_then_its_choice(self):
        """The reader meets the destination box as its card's title, then its choice, in the
        program's language."""
        for language, title, label, choices in (
                ("en", "Presets", "Destination", ("Same folder", "Subfolder", "Chosen folder")),
                ("de", "Vorlagen", "Ziel", ("Gleicher Ordner", "Unterordner", "Gewählter Ordner"))):
            with self.subTest(language):
                app = self.start_app(defaults={"tamble.uiLanguage": language})
                app.window(MAIN_TITLE)
                app.focus(MAIN_TITLE)
                app.key("ctrl+shift+p")
                presets = app.window(title)
                app.find(role="combo box", within=presets)
                names = [node.name for node in app.find_all(role="combo box", within=presets, showing=False)]
                self.assertTrue(any(name in ["%s, %s" % (label, choice) for choice in choices] for name in names),
                                "no destination box named %r and its choice among %r" % (label, names))
                app.kill()

    def test_the_onboarding_names_its_switches_and_reads_its_welcome(self):
        app = self.start_app(onboarded=False)
        window = app.window("Welcome")
        app.find(name=None, role="label", within=window)
        texts = [node.name for node in app.find_all(within=window) if node.getRoleName() == "label"]
        self.assertTrue(any(len(text) > 40 for text in texts), "the welcome text is read: %r" % texts)
        # Each step's texts (the welcome, a permission's state, the menu's count) only show; Tab
        # walks its controls.
        app.focus("Welcome")
        problems = ["welcome: " + p for p in texts_taking_focus(window) + tab_walk(app, window)]
        for step in range(1, 4):
            app.do_action(app.find(name="Continue", role="push button", within=window))
            time.sleep(0.5)
            problems += ["step %d: %s" % (step, p) for p in texts_taking_focus(window) + tab_walk(app, window)]
        problems += audit(window)
        self.assertEqual(problems, [], "\n".join(problems))

    def test_the_result_card_draws_while_the_main_window_is_minimised(self):
        pictures, files = self.files(8)
        app = self.start_app(cwd=pictures)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, files)
        app.key("ctrl+v")
        convert = wait_for(lambda: named_starting(app, "Convert 8", "push button"), what="Convert")
        main_ids = window_ids(self.session, app.pid)
        convert_out_of_sight(self.session, app, convert, main_ids[0].decode())

        def card():
            return next((wid for wid in window_ids(self.session, app.pid) if wid not in main_ids), None)
        wid = wait_for(card, 60, "the result card").decode()
        # Drawn: more than a blank fill (text, thumbnails, the size bar).
        wait_for(lambda: colours_in(self.session, wid) > 16, 60, "the result card's pixels")
        self.session.screenshot("result-card")

    def test_the_default_marks_read_as_radio_buttons_checked_where_the_preset_is_the_default(self):
        app = self.start_app()
        app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        app.key("ctrl+shift+p")
        presets = app.window("Presets")
        wait_for(lambda: app.find_all(name="Web Image", role="list item", within=presets), what="the presets")

        def marks():
            """Each row's name with its marks, and whether each is checked."""
            return {row.name: [mark.getState().contains(pyatspi.STATE_CHECKED)
                               for mark in app.find_all(role="radio button", within=row)]
                    for row in app.find_all(role="list item", within=presets)}
        found = marks()
        self.assertEqual({name: len(states) for name, states in found.items() if len(states) != 1}, {},
                         "every preset has one default mark read as a radio button")
        self.assertEqual(found["Web Image"], [True], "the images' default is checked")
        # Every mark reads as its kind's default; one that cannot be used (a preset for some files
        # only, as HEIC to JPEG) reads as unusable and says why in its description.
        marks_read = [(row.name, mark.name, mark.description, mark.getState().contains(pyatspi.STATE_SENSITIVE))
                      for row in app.find_all(role="list item", within=presets)
                      for mark in app.find_all(role="radio button", within=row)]
        self.assertEqual([read for read in marks_read if not read[1].startswith("Default for ")], [])
        unusable = [read for read in marks_read if read[2]]
        self.assertIn("HEIC to JPEG", [read[0] for read in unusable])
        self.assertEqual([read for read in unusable if read[3]], [], "an unusable mark reads as usable")
        self.assertEqual([read for read in marks_read if read[0] == "Web Image" and not read[3]], [],
                         "the default's own mark reads as chosen, not as unavailable")
        # The reader's press makes another preset the default of its kind: the checked mark moves
        # there, and each kind keeps one.
        other = next(row for row in app.find_all(role="list item", within=presets)
                     if any(not mark.getState().contains(pyatspi.STATE_CHECKED)
                            and mark.getState().contains(pyatspi.STATE_SENSITIVE)
                            for mark in app.find_all(role="radio button", within=row)))
        name = other.name
        app.do_action(app.find(role="radio button", within=other), "Press")
        wait_for(lambda: marks()[name] == [True], 60, "the checked mark to move to %s" % name)
        self.assertEqual(sum(states == [True] for states in marks().values()),
                         sum(states == [True] for states in found.values()))

    def test_after_a_paste_the_first_tab_goes_into_the_file_list(self):
        """The files just pasted take the focus: the first Tab stops inside the list (its first group's
        first control), not on the toolbar and never on a Remove."""
        pictures, files = self.files(2)
        app = self.start_app(cwd=pictures)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, files)
        app.key("ctrl+v")
        row(app, window, "photo-0.png")
        # The rows settle into their group before the key goes.
        time.sleep(1)
        app.key("Tab")
        first = wait_for(lambda: focused_in(window), timeout=60, what="a focused control")
        where = ancestry(first)
        self.assertIn(("list", MAIN_TITLE), where[1:], "the first Tab after a paste reached %s %r, under %s"
                      % (first.getRoleName(), first.name, where))
        self.assertNotIn(first.name, ("Remove", "Remove Group"), "the first Tab after a paste")

    def test_the_main_journey_with_the_keyboard_alone(self):
        """Paste, the group's drawer, a new target from its dropdown, Convert, History, the run opened
        and undone, a preset made and renamed, Quit: keys alone, no pointer and no reader's action."""
        pictures, files = self.files(2)
        app = self.start_app(cwd=pictures)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, files)
        app.key("ctrl+v")
        row(app, window, "photo-0.png")

        # The focus has moved into the list: the first Tab lands on the group's header, never on a
        # row's Remove; Tab goes on to the group's target chip, Return opens its drawer.
        first = tab_until(app, window, lambda node: True)
        self.assertNotIn(first.name, ("Remove", "Remove Group"), "the first Tab after adding files")
        self.assertEqual(first.getRoleName(), "push button")
        chip = tab_until(app, window, lambda node: node.name == "Web Image" and node.getRoleName() == "push button")
        app.key("Return")
        app.find(name="Add another output", within=window)

        # The target's dropdown: Return opens it (and converts nothing), Down and Return choose.
        target = tab_until(app, window, lambda node: node.getRoleName() == "combo box")
        self.assertEqual(target.name, "Preset, Web Image")
        app.key("Return")
        app.find(role="menu item", name="Email Photos")
        self.assertTrue(named_starting(app, "Convert 2", "push button"), "Return on the dropdown converts nothing")
        # Home goes to the first option, Down on to the next: Email Photos by its place in the list.
        listed = app.find(role="menu item", name="Email Photos").parent
        options = [node.name for node in app.find_all(role="menu item", within=listed)]
        app.key("Home", *(["Down"] * options.index("Email Photos")), "Return")
        app.absent(role="menu item", name="Email Photos")
        chosen = "Email Photos"
        wait_for(lambda: target.name == "Preset, " + chosen,
                 what="the dropdown to choose Email Photos (it says %r)" % target.name)
        wait_for(lambda: chip.name == chosen, what="the group's chip to name %r (it says %r)" % (chosen, chip.name))

        # Convert, reached with Tab and pressed with Return.
        tab_until(app, window, lambda node: (node.name or "").startswith("Convert 2"))
        app.key("Return")
        app.find(name="Done", role="push button", within=window)

        def outputs():
            found = {os.path.join(folder, name) for folder, _, names in os.walk(pictures) for name in names}
            return found - set(files)
        wait_for(lambda: len(outputs()) == 2, what="the outputs (there are %r)" % outputs())

        # History: the focus moves onto the newest run, Return opens it, Undo by keys, Escape goes back.
        app.key("ctrl+y")
        # The focus in the history, not on the queue it covers as it fades in.
        history = app.find(name="History", role="panel", within=window)
        card = wait_for(lambda: (lambda node: node if node is not None and within(node, history) else None)(
            focused_in(window)), timeout=10, what="a focused control in the history")
        self.assertEqual(card.getRoleName(), "push button")
        self.assertTrue((card.name or "").startswith(chosen), card.name)
        app.key("Return")
        # A run opens with the focus on Back, not on its Undo.
        wait_for(lambda: (focused_in(window).name, focused_in(window).getRoleName()) == ("Back", "push button"),
                 10, "the focus on Back")
        tab_until(app, window, lambda node: node.name == "Undo" and node.getRoleName() == "push button")
        app.key("Return")
        wait_for(lambda: not outputs(), what="the outputs taken back")
        app.find(name="Undone: 2 files moved to the Trash.", within=window)
        app.key("Escape")
        app.absent(name="Show in Folder", role="push button", within=window)
        app.key("Escape")
        app.absent(name="Back", role="push button", within=window)
        # Return presses a toolbar button that has the focus.
        tab_until(app, window, lambda node: node.getRoleName() == "push button" and node.name == "History")
        app.key("Return")
        app.find(name="Back", role="push button", within=window)
        app.key("Escape")
        app.absent(name="Back", role="push button", within=window)

        # The presets window: a new preset, named by typing over its selected name, saved with Return,
        # then renamed in the editor's name field.
        app.key("ctrl+shift+p")
        presets = app.window("Presets")
        app.focus("Presets")
        app.key("ctrl+n")
        time.sleep(0.5)
        app.type_text("Keyboard Preset")
        app.key("Return")
        app.find(name="Keyboard Preset", role="list item", within=presets)
        tab_until(app, presets, lambda node: node.getRoleName() == "text" and node.name == "Preset name")
        app.key("ctrl+a")
        app.type_text("Renamed Preset")
        app.key("Return")
        app.find(name="Renamed Preset", role="list item", within=presets)
        app.absent(name="Keyboard Preset", role="list item", within=presets)
        app.key("ctrl+w")
        app.focus(MAIN_TITLE)
        app.key("ctrl+q")
        self.assertEqual(app.wait_exit(), 0)


def focused_in(window):
    """The control with the keyboard focus: the innermost focused node (a focus scope around it says
    it has the focus too)."""
    found = []
    collect(window, lambda node: node.getState().contains(pyatspi.STATE_FOCUSED), found)
    return found[-1] if found else None


def ancestry(node):
    """The node and the nodes it sits in, innermost first, as (role, name)."""
    found = []
    while node is not None:
        try:
            found.append((node.getRoleName(), node.name))
            node = node.parent
        except Exception:
            break
    return found


def tab_until(app, window, wanted, limit=40):
    """Presses Tab until the focused control is the wanted one; answers it."""
    seen = []
    for _ in range(limit):
        app.key("Tab")
        node = wait_for(lambda: focused_in(window), timeout=60, what="a focused control")
        try:
            if wanted(node):
                return node
            seen.append("%s %r" % (node.getRoleName(), node.name))
        except Exception:
            continue
    raise AssertionError("Tab never reached the control; it went through: " + ", ".join(seen))


if __name__ == "__main__":
    main()
