"""What of the scrolled file list a reader finds showing, on a full-HD screen (the checks are in
test_accessible_states_scrolled.py)."""

from tamble_e2e import SessionTestCase, main
from test_accessible_states_scrolled import ScrolledList


class ScrolledListFullHdTest(ScrolledList, SessionTestCase):
    WIDTH, HEIGHT = 1920, 1080


if __name__ == "__main__":
    main()
