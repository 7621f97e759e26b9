"""A shortcut taken while a menu is open, on a full-HD screen in German: see
test_keyboard_focus_menus.py."""

from tamble_e2e import SessionTestCase, main
from test_keyboard_focus_menus import MenuThenShortcut


class FullHDMenus(MenuThenShortcut, SessionTestCase):
    WIDTH, HEIGHT = 1920, 1080
    LANGUAGE = "de"
    TEXTS = {"history": "Verlauf", "back": "Zurück", "settings": "Einstellungen", "presets": "Vorlagen", "more": "Mehr"}


if __name__ == "__main__":
    main()
