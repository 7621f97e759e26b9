"""The file list on a full-HD screen: see test_list_positions.py."""

from tamble_e2e import SessionTestCase, main
from test_list_positions import ListPositions


class FullHDScreen(ListPositions, SessionTestCase):
    WIDTH, HEIGHT = 1920, 1080


if __name__ == "__main__":
    main()
