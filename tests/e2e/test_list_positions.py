"""The file list moves nothing under a pointer that rests on it, and stands as its layout puts it, on a
small laptop's screen (here) and a full-HD one (test_list_positions_full_hd.py), with the motion on and
under reduced motion: a row or a group removed with a click brings no Remove button under the pointer
that pressed it, and its place closes once the pointer moves on from there or leaves, leaving no gap; a notice that comes or
goes above the list, or a folder added to the folder bar, moves neither the list nor the folder bar
while the pointer rests on them. Positions are read through the accessibility tree, as a screen reader
finds the controls."""

import os
import shutil
import subprocess
import time

from tamble_e2e import Session, SessionTestCase, main, vanished, wait_for
from test_keyboard_focus import extents, tiny_png
from test_main_window import put_files_on_clipboard, row

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
MAIN_TITLE = "Tamble"
MOTIONS = (("motion", "0"), ("reduced motion", "1"))
# Between a group's rows a hairline; below a group's card the gap before the next group's header; above
# the first header the list's margin.
HAIRLINE, GAP, MARGIN = 1, 12, 12


def children(node):
    found = []
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            found.append(child)
    return found


def places(app, window):
    """The file list's headers and rows on screen, top to bottom, as (name, role, (x, y, width, height))."""
    import pyatspi
    listed = app.find(role="list", name=MAIN_TITLE, within=window)
    shown = []
    try:
        nodes = children(listed)
    except Exception as error:
        if not vanished(error):
            raise
        nodes = []
    for node in nodes:
        try:
            if node.getRoleName() in ("panel", "list item") and node.getState().contains(pyatspi.STATE_SHOWING):
                shown.append((node.name, node.getRoleName(), extents(node)))
        except Exception as error:
            # A row or header the list let go of while it was read is no longer on screen.
            if not vanished(error):
                raise
    return sorted(shown, key=lambda place: place[2][1])


def at_rest(app, window):
    """The places once two readings a moment apart agree."""
    last = [None]

    def settled():
        now = places(app, window)
        same = now == last[0]
        last[0] = now
        return now if same else None
    return wait_for(settled, what="the file list to come to rest", interval=0.3)


def misplaced(app, window):
    """What does not stand where the layout puts it, as sentences: the first header a margin below the
    list's top, below a header its first row, below a row the next one past the hairline, and a gap
    below a group's last row its next header."""
    listed = extents(app.find(role="list", name=MAIN_TITLE, within=window))
    shown = places(app, window)
    found = []
    if shown and shown[0][2][1] != listed[1] + MARGIN:
        found.append("%r stands at %d, the list's top at %d" % (shown[0][0], shown[0][2][1], listed[1]))
    for (name, role, box), (next_name, next_role, next_box) in zip(shown, shown[1:]):
        bottom = box[1] + box[3]
        wanted = bottom + (GAP if next_role == "panel" else 0 if role == "panel" else HAIRLINE)
        if next_box[1] != wanted:
            found.append("%r stands at %d, %d below %r" % (next_name, next_box[1], next_box[1] - bottom, name))
    return found


def placed_by_file(shown):
    """{a header's name, or a row's file name (its facts change as it is planned): where it stands}"""
    return {name if role == "panel" else name.split(",")[0]: box for name, role, box in shown}


def remove_buttons_under(app, window, point):
    x, y = point
    return ["%s at %r" % (node.name, extents(node)) for node in app.find_all(role="push button", within=window)
            if node.name in ("Remove", "Remove Group") and
            extents(node)[0] <= x < extents(node)[0] + extents(node)[2] and
            extents(node)[1] <= y < extents(node)[1] + extents(node)[3]]


def button(app, within, name):
    return next(node for node in app.find_all(role="push button", within=within) if node.name == name)


def away_from_the_list(app, window):
    """The pointer onto the toolbar's title, above the notice, the folders and the files."""
    title = app.find(role="label", name=MAIN_TITLE, within=app.find(role="tool bar", within=window))
    x, y, width, height = extents(title)
    app.session.xdotool("mousemove", "--sync", x + width // 2, y + height // 2)


def onto(app, node):
    x, y, width, height = extents(node)
    app.session.xdotool("mousemove", "--sync", x + width // 2, y + height // 2)


class ListPositions:
    """The checks, for a session of one screen size (the subclasses)."""

    WIDTH = HEIGHT = 0

    @classmethod
    def setUpClass(cls):
        cls.session = Session(cls.WIDTH, cls.HEIGHT)
        cls.session.start()

    def photos_and_sounds(self):
        """Three photos, then an MP3 and a WAV: two groups."""
        folder = os.path.join(self.session.root, "mixed-%d" % time.monotonic_ns())
        os.makedirs(folder)
        files = [shutil.copy(os.path.join(FIXTURES, "images", "orientation6_gps.jpg"), os.path.join(folder, name))
                 for name in ("a.jpg", "b.jpg", "c.jpg")]
        song = os.path.join(folder, "song.mp3")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=1", song],
                       check=True, timeout=120)
        files.append(song)
        files.append(shutil.copy(os.path.join(FIXTURES, "intake", "tone.wav"), os.path.join(folder, "tone.wav")))
        return files

    def check_nothing_came_under(self, app, window, pressed, before, gone):
        """After a press at `pressed` removed the places named `gone`: once the list has taken the
        removal, no Remove is under the pointer, and all that stood below what left stands where it
        stood."""
        for name in gone:
            app.absent(name=name, within=window)
        now = placed_by_file(at_rest(app, window))
        self.assertEqual(self.session.pointer(), pressed)
        self.assertEqual(remove_buttons_under(app, window, pressed), [], "a Remove came under the pointer")
        lowest = max(box[1] for name, _, box in before if name in gone)
        below = {key: box for key, box in placed_by_file(before).items() if box[1] > lowest}
        self.assertTrue(below)
        self.assertEqual({key: now.get(key) for key in below}, below, "what stood below moved")

    def check_closes_once_the_pointer_leaves(self, app, window):
        away_from_the_list(app, window)
        try:
            wait_for(lambda: not misplaced(app, window), 30, "the list to stand as its layout puts it")
        except AssertionError:
            self.fail("once the pointer has left: %s" % "; ".join(misplaced(app, window)))

    def check_closes_once_the_pointer_moves_on(self, app, window, onto_name):
        """The pointer goes on, over the list, to the row named `onto_name`: the place held for it where
        it removed closes (with the list's motion), though the pointer is still over the list."""
        onto(app, row(app, window, onto_name))
        listed = extents(app.find(role="list", name=MAIN_TITLE, within=window))
        x, y = self.session.pointer()
        self.assertTrue(listed[0] <= x < listed[0] + listed[2] and listed[1] <= y < listed[1] + listed[3])
        try:
            wait_for(lambda: not misplaced(app, window), 30, "the list to stand as its layout puts it")
        except AssertionError:
            self.fail("once the pointer moved on over the list: %s" % "; ".join(misplaced(app, window)))

    def test_a_removal_brings_no_remove_button_under_the_pointer_and_leaves_no_gap(self):
        files = self.photos_and_sounds()
        for motion, reduced in MOTIONS:
            app = self.start_app(env={"TAMBLE_REDUCE_MOTION": reduced})
            window = app.window(MAIN_TITLE)
            app.focus(MAIN_TITLE)
            away_from_the_list(app, window)
            put_files_on_clipboard(self.session, files)
            app.key("ctrl+v")
            for path in files:
                row(app, window, os.path.basename(path))
            app.find(name="Audio", role="panel", within=window)
            wait_for(lambda: not misplaced(app, window), what="the list as its layout puts it")
            # Away from the list, which the window grew to show may have brought under the pointer.
            away_from_the_list(app, window)

            with self.subTest(motion, removed="the last photo, by a screen reader's press"):
                # The pointer is away: the list closes up at once, the Audio group's rows below their
                # header.
                last = row(app, window, "c.jpg")
                name = last.name
                app.do_action(button(app, last, "Remove"), "Press")
                app.absent(name=name, within=window)
                try:
                    wait_for(lambda: not misplaced(app, window), 30, "the list to stand as its layout puts it")
                except AssertionError:
                    self.fail("; ".join(misplaced(app, window)))

            with self.subTest(motion, removed="the last photo, by a click on its Remove"):
                # The Audio group's header would come up under the pointer, its Remove Group there.
                before = at_rest(app, window)
                last = row(app, window, "b.jpg")
                name = last.name
                app.click(button(app, last, "Remove"))
                self.check_nothing_came_under(app, window, self.session.pointer(), before, [name])
                # A row of the group below, under its held header: the pointer works on elsewhere.
                self.check_closes_once_the_pointer_moves_on(app, window, "tone.wav")

            with self.subTest(motion, removed="the photos' group, by a click on its Remove Group"):
                # The Audio group's header would take the photos' header's place.
                before = at_rest(app, window)
                images = app.find(name="Images", role="panel", within=window)
                gone = ["Images"] + [name for name, role, _ in before if role == "list item" and ".jpg," in name]
                app.click(button(app, images, "Remove Group"))
                self.check_nothing_came_under(app, window, self.session.pointer(), before, gone)
                self.check_closes_once_the_pointer_leaves(app, window)
                self.assertEqual([name for name, _, _ in at_rest(app, window)][0], "Audio")
            app.kill()


class ListPositionsTest(ListPositions, SessionTestCase):
    WIDTH, HEIGHT = 1366, 768

    def folder_bar(self, app, window):
        return extents(app.find(role="list", name="Include subfolders", within=window))

    def test_a_notice_or_folder_that_comes_or_goes_above_the_list_moves_nothing_under_the_pointer(self):
        for motion, reduced in MOTIONS:
            root = os.path.join(self.session.root, "notices-%s" % reduced)
            loose, empty, trip = (os.path.join(root, name) for name in ("Loose", "Empty", "Trip"))
            for folder in (loose, empty, trip):
                os.makedirs(folder)
            photos = [tiny_png(os.path.join(loose, "loose-%d.png" % index), index * 60) for index in range(3)]
            tiny_png(os.path.join(trip, "trip.png"), 200)
            app = self.start_app(env={"TAMBLE_REDUCE_MOTION": reduced})
            window = app.window(MAIN_TITLE)
            app.focus(MAIN_TITLE)
            away_from_the_list(app, window)
            put_files_on_clipboard(self.session, photos)
            app.key("ctrl+v")
            row(app, window, "loose-2.png")
            away_from_the_list(app, window)
            # A folder without a file to convert: its notice stands above the list until a folder
            # with files comes.
            put_files_on_clipboard(self.session, [empty])
            app.key("ctrl+v")
            notice = "Empty has no files Tamble can convert."
            app.find(name=notice, within=window)
            chip = button(app, window, "Web Image")
            onto(app, chip)
            resting = self.session.pointer()

            with self.subTest(motion, change="a notice goes as a folder comes"):
                # A folder with a file pasted while the pointer rests on the group's chip: the notice
                # goes, the folder's row comes to the folder bar and its file to the list.
                kept = placed_by_file(at_rest(app, window))
                put_files_on_clipboard(self.session, [trip])
                app.key("ctrl+v")
                row(app, window, "trip.png")
                app.absent(name=notice, within=window)
                now = placed_by_file(at_rest(app, window))
                self.assertEqual({key: now.get(key) for key in kept}, kept, "the list moved")

            with self.subTest(motion, change="the undo's notice comes and goes"):
                # Converted, then undone by its key: the undo's notice comes above the folders, and
                # goes a few seconds later.
                app.key("Return")
                app.find(name="Done", role="push button", within=window)
                kept, bar = placed_by_file(at_rest(app, window)), self.folder_bar(app, window)
                app.key("ctrl+z")
                notice = "Undone: 4 files moved to the Trash."
                app.find(name=notice, within=window)
                self.assertEqual((placed_by_file(at_rest(app, window)), self.folder_bar(app, window)), (kept, bar),
                                 "the notice came and moved the list")
                app.absent(name=notice, within=window)
                self.assertEqual((placed_by_file(at_rest(app, window)), self.folder_bar(app, window)), (kept, bar),
                                 "the notice went and moved the list")
                self.assertEqual(self.session.pointer(), resting)

            with self.subTest(motion, change="the pointer has gone"):
                # The folders and the list take their places.
                away_from_the_list(app, window)
                toolbar = extents(app.find(role="tool bar", within=window))

                def placed():
                    bar, listed = self.folder_bar(app, window), extents(app.find(role="list", name=MAIN_TITLE,
                                                                                within=window))
                    return (bar[1] == toolbar[1] + toolbar[3] and listed[1] == bar[1] + bar[3]
                            and not misplaced(app, window))
                wait_for(placed, 30, "the folders below the toolbar and the files below them")
            app.kill()


if __name__ == "__main__":
    main()
