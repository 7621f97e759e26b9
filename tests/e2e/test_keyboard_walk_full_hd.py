"""The keyboard's walk on a full-HD screen in German: see test_keyboard_walk.py."""

from tamble_e2e import SessionTestCase, main
from test_keyboard_walk import KeyboardWalk


class FullHDWalk(KeyboardWalk, SessionTestCase):
    WIDTH, HEIGHT = 1920, 1080
    LANGUAGE = "de"
    WALKS = ((20240612, 200), (2049515064, 160))


if __name__ == "__main__":
    main()
