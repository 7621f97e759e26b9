"""A maximised or full-screen window left so while the queue changes (see test_window_states.py), on a
screen wider than the queue's work size, where a window the queue grows stands inside it. (A session
of its own: this process reads one session's accessibility tree.)"""

from tamble_e2e import SessionTestCase, main
from test_window_states import WindowStates


class WindowStatesFullHdTest(WindowStates, SessionTestCase):
    WIDTH, HEIGHT = 1920, 1080


if __name__ == "__main__":
    main()
