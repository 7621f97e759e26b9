"""One key or one click acts only on what the user sees and aimed at, on a laptop's screen in English
(test_keys_and_clicks_full_hd.py does the same on a full-HD screen in German), with the motion on as
users have it: a text field keeps its editing keys, a screen over the queue takes none of the queue's
commands, the focus never lands on a control that removes, quits or turns something off unless the
user moved it there, and the second click of a double-click does not act on a Remove that came under
the pointer after the first."""

import os
import time

from tamble_e2e import SessionTestCase, Session, main, wait_for
from test_keyboard_focus import FocusChecks, describe, extents, focused_in, song, tiny_png, within
from test_keyboard_walk import REMOVES_GROUP, TOGGLE, children, texts
from test_main_window import put_files_on_clipboard, row, rows
from test_return_key import files_in

MAIN_TITLE = "Tamble"
LONG_EDGE = texts("preset.editor.long_edge", "preset.editor.resize.long_edge")
CLOSE = texts("drawer.close")
BACK = texts("main.back")
UNDO = texts("result.undo")
QUITS = texts("main.toolbar.quit", "main.toolbar.quit.help", "menu.quit")
ALLOW = texts("permissions.action.allow")
REMOVE = texts("permissions.action.remove")
MENUS = texts("permissions.finderExtension.name")
PERMISSIONS = texts("settings.section.permissions", "onboarding.permissions.title")
SETTINGS = texts("settings.window.title")
CONTINUE = texts("onboarding.next")
IMAGES = texts("main.group.images")
AUDIO = texts("main.group.audio")
HISTORY = texts("history.window.title")


def find_named(app, names, role, within, timeout=60):
    """The first shown control of this role whose name is one of `names` (a text in every language)."""
    return wait_for(lambda: next((node for node in app.find_all(role=role, within=within)
                                  if (node.name or "") in names), None), timeout, "%s %s" % (role, sorted(names)))


def absent_named(app, names, role, within, timeout=60):
    wait_for(lambda: not [node for node in app.find_all(role=role, within=within) if (node.name or "") in names],
             timeout, "%s %s to go away" % (role, sorted(names)))


def groups(app, window):
    """The names of the queue's groups, from their headers, folded or not."""
    return [node.parent.name for node in app.find_all(role="push button", within=window)
            if (node.name or "") in TOGGLE and node.parent is not None]


class KeysAndClicks(FocusChecks):
    """The paths of one screen size and one language; a subclass names them."""

    WIDTH, HEIGHT = 1366, 768
    LANGUAGE = "en"

    @classmethod
    def setUpClass(cls):
        cls.session = Session(cls.WIDTH, cls.HEIGHT)
        cls.session.start()

    def started(self, **kwargs):
        return self.start_app(defaults={"tamble.uiLanguage": self.LANGUAGE}, **kwargs)

    def queued(self, app, photos=2, with_song=False):
        """Photos (and a song below them) pasted into the queue; answers the window and the names."""
        folder = os.path.join(self.session.root, "%s-%d" % (self.id().rsplit(".", 1)[-1], time.monotonic_ns()))
        os.makedirs(folder)
        files = [tiny_png(os.path.join(folder, "photo-%d.png" % i), 40 * i) for i in range(photos)]
        if with_song:
            files.append(song(os.path.join(folder, "song.mp3")))
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, files)
        app.key("ctrl+v")
        for path in files:
            row(app, window, os.path.basename(path))
        return window, folder, [os.path.basename(path) for path in files]

    def all_queued(self, app, window, names, what):
        for name in names:
            self.assertEqual(len(rows(app, window, name)), 1, "%s left the queue %s" % (name, what))

    def drawer_of(self, app, window, groups):
        """Opens the drawer of the group whose header bears one of these names, with its chip clicked;
        answers the drawer's pane."""
        chip = wait_for(lambda: next((node for node in app.find_all(role="push button", within=window)
                                      if node.parent is not None and (node.parent.name or "") in groups
                                      and any((kid.name or "") in TOGGLE for kid in children(node.parent))
                                      and (node.name or "") not in TOGGLE | REMOVES_GROUP), None),
                        what="the chip of the group %s" % sorted(groups))
        app.press(chip)
        return wait_for(lambda: next((node for node in app.find_all(role="panel", within=window)
                                      if (node.name or "") in groups
                                      and any((kid.name or "") in CLOSE for kid in children(node))), None),
                        what="the drawer of %s" % sorted(groups))

    def test_ctrl_backspace_in_a_drawer_field_deletes_a_word_and_leaves_the_queue(self):
        app = self.started()
        window, _, names = self.queued(app)
        pane = self.drawer_of(app, window, IMAGES)
        field = self.tab_until(app, window, lambda node: within(node, pane) and (node.name or "") in LONG_EDGE
                               and node.getRoleName() == "text", limit=80)
        app.key("End")
        app.type_text("5")
        wait_for(lambda: (field.queryText().getText(0, -1) or "").endswith("5"), 10, "the digit in the field")
        typed = field.queryText().getText(0, -1)
        app.key("ctrl+BackSpace")
        time.sleep(0.5)  # what a clearing would have taken away is gone at once; nothing is
        self.all_queued(app, window, names, "by Ctrl+BackSpace in a text field")
        wait_for(lambda: field.queryText().getText(0, -1) != typed, 10, "the word before the cursor deleted")
        self.assertTrue(within(focused_in(window), pane), "the focus left the field: %s" % describe(focused_in(window)))
        app.key("Escape")
        self.all_queued(app, window, names, "after the drawer closed")

    def test_the_queues_keys_under_the_history_or_a_comparison_leave_the_queue(self):
        app = self.started()
        window, _, names = self.queued(app)
        for screen in ("history", "comparison"):
            with self.subTest(screen=screen):
                if screen == "history":
                    app.key("ctrl+y")
                else:
                    self.tab_until(app, window, lambda node: within(node, app.find(role="list", name=MAIN_TITLE, within=window)))
                    app.key("Home", "Down", "Return")
                find_named(app, BACK, "push button", window)
                app.key("ctrl+BackSpace")
                app.key("Escape")
                absent_named(app, BACK, "push button", window)
                time.sleep(0.5)
                self.all_queued(app, window, names, "by Ctrl+BackSpace under the %s" % screen)
        app.kill()

    def test_undo_in_a_past_run_leaves_the_focus_on_back_not_on_quit(self):
        app = self.started()
        window, folder, _ = self.queued(app, 2)
        app.key("Return")
        wait_for(lambda: len(files_in(folder)) >= 4, what="the outputs beside the photos")
        app.key("ctrl+y")
        history = wait_for(lambda: next((node for node in app.find_all(role="panel", within=window)
                                         if (node.name or "") in HISTORY), None), what="the history")
        self.settles_on(window, lambda node: within(node, history) and node.getRoleName() == "push button",
                        "the newest run's card")
        app.key("Return")
        self.settles_on(window, lambda node: (node.name or "") in BACK, "the run's Back")
        self.tab_until(app, window, lambda node: (node.name or "") in UNDO and node.getRoleName() == "push button")
        app.key("space")
        wait_for(lambda: len(files_in(folder)) == 2, what="the outputs taken back (%r)" % files_in(folder))
        focus = self.settles_on(window, lambda node: (node.name or "") not in UNDO, "a control other than Undo")
        self.assertNotIn(focus.name or "", QUITS, "the focus went to Quit after Undo")
        self.assertIn(focus.name or "", BACK, "the focus went to %s after Undo" % describe(focus))
        self.ringed_on_screen(app, window, focus, "Back, after Undo")
        # The next Space goes back to the history, and the program goes on.
        app.key("space")
        self.settles_on(window, lambda node: within(node, history) and (node.name or "") not in BACK,
                        "a card of the history")
        self.assertTrue(app.running(), "the program ended")
        app.kill()

    def allow_the_menus(self, app, window, what):
        """Tabs to the file managers' menus' Allow, presses it with Space, and looks where the focus
        went; a second Space must leave the menus on."""
        card = wait_for(lambda: next((node for node in app.find_all(role="panel", within=window)
                                      if (node.name or "") in MENUS), None), what="the menus' card")
        self.tab_until(app, window, lambda node: within(node, card) and (node.name or "") in ALLOW, limit=60)
        app.key("space")
        remove = find_named(app, REMOVE, "push button", card)
        focus = self.settles_on(window, lambda node: not (within(node, card) and (node.name or "") in ALLOW),
                                "a control other than the card's Allow")
        self.assertNotEqual((focus.getRoleName(), focus.name), (remove.getRoleName(), remove.name),
                            "%s: the focus went from Allow to the card's Remove" % what)
        self.ringed_on_screen(app, window, focus, "%s, after Allow" % what)
        app.key("space")
        time.sleep(1)
        self.assertTrue([node for node in app.find_all(role="push button", within=card) if (node.name or "") in REMOVE],
                        "%s: the second Space turned the menus off again" % what)

    def test_allow_in_the_permissions_hands_the_focus_to_no_remove(self):
        app = self.started()
        app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        app.key("ctrl+comma")
        settings = wait_for(lambda: next((node for node in app.windows() if (node.name or "") in SETTINGS), None),
                            what="the settings window")
        app.press(find_named(app, PERMISSIONS, "page tab", settings))
        self.allow_the_menus(app, settings, "the settings")
        app.kill()

        app = self.started(onboarded=False)

        def permissions_step():
            if any((node.name or "") in MENUS for node in app.find_all(role="panel")):
                return True
            for button in app.find_all(role="push button"):
                if (button.name or "") in CONTINUE:
                    app.press(button)
                    break
            return False
        wait_for(permissions_step, 90, "the onboarding's permissions", interval=0.5)
        onboarding = next(node for node in app.windows() if any(
            (card.name or "") in MENUS for card in app.find_all(role="panel", within=node)))
        self.allow_the_menus(app, onboarding, "the onboarding")
        app.kill()

    def test_a_double_click_on_the_drawers_close_removes_no_group(self):
        app = self.started()
        window, _, _ = self.queued(app, 2, with_song=True)
        self.assertEqual(len(groups(app, window)), 2)
        for attempt in range(2):
            with self.subTest(attempt=attempt):
                self.drawer_of(app, window, IMAGES)
                close = find_named(app, CLOSE, "push button", window)
                x, y, width, height = extents(close)
                # Low on the Close, where the top group's Remove comes once the list has widened.
                self.session.xdotool("mousemove", "--sync", x + width // 2, y + height * 3 // 4)
                # The desktop's double-click (400 ms apart at most): the second click comes once the
                # drawer has gone, as an unhurried hand's does.
                self.session.xdotool("click", "--repeat", "2", "--delay", "200", "1")
                absent_named(app, CLOSE, "push button", window)
                time.sleep(1)
                # The second click may fold the group whose header came under it: the group stays.
                self.assertEqual(len(groups(app, window)), 2, "a group left the queue by a double-click on the "
                                 "drawer's Close: %s remain" % groups(app, window))
                # Away and back, as the user's hand goes on.
                self.session.xdotool("mousemove", "--sync", 5, 5)
        app.kill()


class LaptopKeysAndClicks(KeysAndClicks, SessionTestCase):
    pass


if __name__ == "__main__":
    main()
