"""One key or one click acts only on what the user sees and aimed at, on a full-HD screen in German:
see test_keys_and_clicks.py."""

from tamble_e2e import SessionTestCase, main
from test_keys_and_clicks import KeysAndClicks


class FullHDKeysAndClicks(KeysAndClicks, SessionTestCase):
    WIDTH, HEIGHT = 1920, 1080
    LANGUAGE = "de"


if __name__ == "__main__":
    main()
