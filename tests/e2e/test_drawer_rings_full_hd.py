"""A group's drawer worked by Tab alone on a full-HD screen in German: see test_drawer_rings.py."""

from tamble_e2e import SessionTestCase, main
from test_drawer_rings import DrawerRings


class FullHDDrawerRings(DrawerRings, SessionTestCase):
    WIDTH, HEIGHT = 1920, 1080
    LANGUAGE = "de"


if __name__ == "__main__":
    main()
