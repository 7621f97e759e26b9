"""What of the file list a reader finds showing once the list is scrolled, on a small laptop's screen
(here) and a full-HD one (test_accessible_states_scrolled_full_hd.py): only what the user sees, clear of the folder bar above the list and of the
group header pinned at its top; and each group's header told once, the pinned one, with its controls
still reached by the keyboard and by a reader's actions."""

import os
import time

from tamble_e2e import Session, SessionTestCase, is_showing, main, wait_for
import pyatspi

from test_keyboard_focus import FocusChecks, extents, focus_now, song, tiny_png
from test_list_positions import onto
from test_main_window import named_starting, put_files_on_clipboard

MAIN_TITLE = "Tamble"


def showing_within(node, path=()):
    """The list's nodes reported showing, each with the headers (role panel) that hold it, depth
    first: [(node, role, name, box, holders)]."""
    found = []
    try:
        kids = [node.getChildAtIndex(index) for index in range(node.childCount)]
    except Exception:
        return found
    for child in kids:
        try:
            if child is None:
                continue
            fresh(child)
            if not is_showing(child):
                continue
            role, name, box = child.getRoleName(), child.name or "", extents(child)
        except Exception:
            continue
        found.append((child, role, name, box, path))
        found.extend(showing_within(child, path + ((name, box),) if role == "panel" else path))
    return found


def fresh(node):
    """The subtree read anew: this client keeps what it read without following the program's news."""
    try:
        node.clear_cache()
    except Exception:
        pass


def middle(box):
    x, y, width, height = box
    return x + width / 2, y + height / 2


def holds(box, point):
    x, y, width, height = box
    return x <= point[0] < x + width and y <= point[1] < y + height


def expanded(node):
    fresh(node)
    return node.getState().contains(pyatspi.STATE_EXPANDED)


class ScrolledList(FocusChecks):
    """The file list of the shown window scrolled part way, two groups in it and a folder in the
    folder bar: what a reader finds of it. For a session of one screen size (the subclasses)."""

    WIDTH = HEIGHT = 0

    @classmethod
    def setUpClass(cls):
        cls.session = Session(cls.WIDTH, cls.HEIGHT)
        cls.session.start()

    def queue_two_groups_and_a_folder(self, app, photos=24):
        root = os.path.join(self.session.root, "scrolled-%d" % time.monotonic_ns())
        trip = os.path.join(root, "Trip")
        os.makedirs(trip)
        for index in range(photos):
            tiny_png(os.path.join(trip, "photo-%02d.png" % index), index * 9)
        sounds = [song(os.path.join(root, "song-%d.mp3" % index)) for index in range(3)]
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, [trip] + sounds)
        app.key("ctrl+v")
        app.find(role="list", name="Include subfolders", within=window)
        wait_for(lambda: any((node.name or "").startswith("photo-00.png,")
                             for node in app.find_all(role="list item", within=window)), 60, "the first photo's row")
        # All of them queued, the songs' rows below the photos', out of sight.
        wait_for(lambda: named_starting(app, "Convert %d" % (photos + len(sounds)), "push button"), 60,
                 "Convert for every file")
        return window

    def scroll_list(self, app, window, notches):
        """The wheel turned over the list, `notches` down, and the list at rest."""
        listed = app.find(role="list", name=MAIN_TITLE, within=window)
        onto(app, listed)
        for _ in range(notches):
            self.session.xdotool("click", 5)
        last = [None]

        def settled():
            now = sorted((name, box) for _, _, name, box, _ in showing_within(listed))
            same = now == last[0]
            last[0] = now
            return same
        wait_for(settled, 30, "the scrolled list to come to rest", interval=0.3)
        return listed

    def unseen_yet_showing(self, listed):
        """The list's nodes reported showing whose middle the user cannot see: out of the list's
        view (under the folder bar above it, or below it), or under a group header drawn over it."""
        fresh(listed)
        view = extents(listed)
        shown = showing_within(listed)
        headers = [(name, box) for _, role, name, box, _ in shown if role == "panel"]
        found = []
        for _, role, name, box, holders in shown:
            point = middle(box)
            if not holds(view, point):
                found.append("%s %r at %r, out of the list's view %r" % (role, name, box, view))
                continue
            for header, place in headers:
                if (header, place) not in holders and (header, place) != (name, box) and holds(place, point):
                    found.append("%s %r at %r, under the header %r at %r" % (role, name, box, header, place))
        return found

    def headers_told(self, listed):
        """How many times each group header is told as showing."""
        fresh(listed)
        told = {}
        stack = [listed]
        while stack:
            node = stack.pop()
            try:
                kids = [node.getChildAtIndex(index) for index in range(node.childCount)]
            except Exception:
                continue
            for child in kids:
                if child is None:
                    continue
                if child.getRoleName() == "panel" and is_showing(child):
                    told[child.name] = told.get(child.name, 0) + 1
                stack.append(child)
        return told


    def test_a_scrolled_list_shows_a_reader_only_what_is_in_sight(self):
        app = self.start_app()
        window = self.queue_two_groups_and_a_folder(app)
        # Scrolled a few steps at a time: rows go under the folder bar, under the photos' pinned
        # header, then the songs' header pins in its place.
        for notches in (1, 2, 3, 6):
            listed = self.scroll_list(app, window, notches)
            with self.subTest(scrolled=notches):
                self.assertEqual(self.unseen_yet_showing(listed), [])
                told = self.headers_told(listed)
                self.assertTrue(told, "no group header in the tree")
                self.assertEqual({name: count for name, count in told.items() if count != 1}, {},
                                 "a group's header told more than once")

        # The keyboard down the rows from the top: each row it is on is scrolled into sight, clear
        # of the pinned header, told as showing and ringed.
        self.tab_until(app, window, lambda node: node.getRoleName() == "push button"
                       and self.in_list(node, listed))
        app.key("Home")
        for step in range(1, 12):
            with self.subTest(down=step):
                app.key("Down")
                node = wait_for(lambda: (lambda n: n if self.in_list(n, listed) else None)(focus_now(window)),
                                10, "the focus on a row of the list")
                self.assertTrue(is_showing(node), "the focused %s %r is not told as showing" % (node.getRoleName(), node.name))
                self.assertEqual(self.unseen_yet_showing(listed), [])
                self.assertTrue(self.shows_ring(app, node), "no ring on the focused %r" % node.name)

        # The pinned header's controls answer a reader: its fold toggle folds its group.
        pinned = [node for node, role, name, box, _ in showing_within(listed)
                  if role == "panel" and name.startswith("Images")]
        self.assertEqual(len(pinned), 1)
        toggle = next(node for node, role, name, _, _ in showing_within(pinned[0])
                      if role == "push button" and name == "Show or hide files")
        app.do_action(toggle, "Press")
        wait_for(lambda: not any(role == "list item" and name.startswith("photo-")
                                 for _, role, name, _, _ in showing_within(listed)), 30, "the photos' rows folded away")
        self.assertEqual(self.unseen_yet_showing(listed), [])

    def in_list(self, node, listed):
        try:
            for _ in range(12):
                node = node.parent
                if node is None:
                    return False
                if node == listed:
                    return True
        except Exception:
            return False
        return False


class ScrolledListLaptopTest(ScrolledList, SessionTestCase):
    WIDTH, HEIGHT = 1366, 768


if __name__ == "__main__":
    main()
