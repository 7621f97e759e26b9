"""A menu open (the menu bar's, by F10 or the pointer, or a row's) when a shortcut opens a screen or
a window: the menu closes, and the control that has the focus then, in the history, in the window
that came or over the queue, stands on the screen with its ring drawn, as the keyboard left it. On a
laptop's screen in English; test_keyboard_focus_menus_full_hd.py walks the same in German on a
full-HD one. (A session of its own: this process reads one session's accessibility tree.)"""

import pyatspi

from tamble_e2e import Session, SessionTestCase, main, wait_for
from test_keyboard_focus import MAIN_TITLE, FocusChecks, extents, steady_extents, within
from test_main_window import rows

# (what the user does, how the menu opens, the keys then, what they open: a screen over the queue or
# a window of this title)
CASES = (
    ("F10, Ctrl+Y", "F10", ["ctrl+y"], "history"),
    ("F10, Escape, Ctrl+Y", "F10", ["Escape", "ctrl+y"], "history"),
    ("the menu clicked open, Ctrl+Y", "pointer", ["ctrl+y"], "history"),
    ("F10, Ctrl+comma", "F10", ["ctrl+comma"], "settings"),
    ("F10, Shift+Ctrl+P", "F10", ["shift+ctrl+p"], "presets"),
    ("a row's menu, Ctrl+Y", "More", ["ctrl+y"], "history"),
)


class MenuThenShortcut(FocusChecks):
    """The cases of one screen and language; a subclass names them."""

    WIDTH, HEIGHT = 1366, 768
    LANGUAGE = "en"
    CASES = CASES
    # The texts of this language: the history's title, Back, the titles of the windows, a row's More.
    TEXTS = {"history": "History", "back": "Back", "settings": "Settings", "presets": "Presets", "more": "More"}

    @classmethod
    def setUpClass(cls):
        cls.session = Session(cls.WIDTH, cls.HEIGHT)
        cls.session.start()

    def open_menu(self, app, window, how):
        if how == "F10":
            app.key("F10")
        elif how == "More":
            app.key("Return")
        else:
            bar = app.find(role="menu bar", within=window)
            app.click(bar.getChildAtIndex(0))
        self.settles_on(window, lambda node: node.getRoleName() in ("menu item", "popup menu", "menu")
                        and not within(node, app.find(role="menu bar", within=window)), "the open menu's item")

    def ringed(self, app, window, node, shot):
        """The control on the screen with its ring; a screenshot is kept either way."""
        name = "menu-focus-%s-%s" % (self.LANGUAGE, shot.replace(" ", "-").replace(",", ""))
        try:
            self.ringed_on_screen(app, window, node, shot)
        except AssertionError as error:
            raise AssertionError("%s (screenshot: %s)" % (error, self.session.screenshot(name)))
        self.session.screenshot(name)

    def test_a_shortcut_taken_while_a_menu_is_open_leaves_the_focus_ringed(self):
        """Tab into the queue's list, open the menu, then the shortcut: the focus in what opened is
        ringed and on the screen; Escape closes it and the control the keyboard left over the queue
        has the focus again, ringed. The queue keeps its files."""
        for what, how, keys, opens in self.CASES:
            with self.subTest(what):
                app = self.start_app(defaults={"tamble.uiLanguage": self.LANGUAGE})
                try:
                    window, _, names = self.pasted(app, 2)
                    listed = app.find(role="list", name=MAIN_TITLE, within=window)
                    if how == "More":
                        held = self.row_control(app, window, self.TEXTS["more"])
                    else:
                        held = self.tab_until(app, window, lambda node: within(node, listed))
                    held_at = steady_extents(held)
                    # Off the menu bar: a title under the pointer takes over from a menu the keys opened.
                    self.session.xdotool("mousemove", self.session.width - 1, self.session.height - 1)
                    self.open_menu(app, window, how)
                    app.key(*keys)
                    if opens == "history":
                        cover = app.find(name=self.TEXTS["history"], role="panel", within=window)
                        back = self.TEXTS["back"]
                        focus = self.settles_on(window, lambda node: within(node, cover) or node.name == back,
                                                "a control of the history")
                        self.ringed(app, window, focus, what)
                        app.key("Escape")
                        app.absent(name=back, role="push button", within=window)
                    else:
                        other = app.window(self.TEXTS[opens])
                        focus = self.settles_on(other, lambda node: True, "a control of the %s window" % opens)
                        self.ringed(app, other, focus, what)
                        app.key("ctrl+w")
                        wait_for(lambda: not other.getState().contains(pyatspi.STATE_SHOWING)
                                 or not any(shown == other for shown in app.windows()), 20,
                                 "the %s window to close" % opens)
                    self.assertEqual(app.find_all(role="popup menu"), [], "a menu is still open after %s" % what)
                    again = self.settles_on(window, lambda node: node.name == held.name and extents(node) == held_at,
                                            "%s %r" % (held.getRoleName(), held.name))
                    self.ringed(app, window, again, what + " and back")
                    for name in names:
                        self.assertEqual(len(rows(app, window, name)), 1, "%s after %s" % (name, what))
                finally:
                    app.kill()


class LaptopMenus(MenuThenShortcut, SessionTestCase):
    pass


if __name__ == "__main__":
    main()
