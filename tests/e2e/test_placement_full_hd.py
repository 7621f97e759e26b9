"""The windows on a full-HD screen: see test_placement.py."""

from tamble_e2e import SessionTestCase, main
from test_placement import Placement


class FullHDScreen(Placement, SessionTestCase):
    WIDTH, HEIGHT = 1920, 1080


if __name__ == "__main__":
    main()
