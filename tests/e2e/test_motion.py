"""The window's growth from the drop screen to the queue, recorded frame by frame as the screen shows
it, with the motion on and under reduced motion: no frame shows a part of the window that nothing has
painted (the desktop behind it, here painted a colour no control uses, or a block of pure black or
white), nor a drawing laid out for a size other than the window has at that frame. The work that
waits for the plan on screen (the rows' thumbnails, the size samples) waits for the grown window. And
from its start to the end of the growth the program never holds the whole X server, which would stop
every other program on the desktop from drawing or taking input meanwhile."""

import os
import shutil
import signal
import subprocess
import time

from tamble_e2e import ScreenPixels, Session, SessionTestCase, artifacts_dir, client_of, main, wait_for
from test_main_window import put_files_on_clipboard
from test_placement import window_id

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
MAIN_TITLE = "Tamble"
# The desktop behind the window: a colour neither the window nor the pasted photos (blue and red
# halves) have.
ROOT_COLOUR = (0xFF, 0x00, 0xFF)
# Channels closer than this read as one colour (a fade's rounding).
TOLERANCE = 3


# What the program says, with its debug log on, when the work waiting for the plan on screen starts.
WAITING_WORK_STARTS = "size samples waiting for the plan's frame start"


class Frame:
    """One recorded frame: the window's pixels as the screen showed them, and where it was."""

    def __init__(self, folder, line):
        number, taken, x, y, width, height = line.split()
        self.number, self.taken = int(number), float(taken)
        self.width, self.height = int(width), int(height)
        self.path = os.path.join(folder, "frame-%04d.ppm" % self.number)
        with open(self.path, "rb") as ppm:
            magic, size, depth, self.pixels = ppm.read().split(b"\n", 3)
        if (magic, size.split(), depth) != (b"P6", [width.encode(), height.encode()], b"255"):
            raise AssertionError("frame %d is not a %sx%s picture" % (self.number, width, height))

    def colour(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.pixels[at:at + 3])

    def column_runs(self, x):
        """The column's colours from the bottom up, as [colour, length] runs."""
        runs = []
        for y in range(self.height - 1, -1, -1):
            colour = self.colour(x, y)
            if runs and same(runs[-1][0], colour):
                runs[-1][1] += 1
            else:
                runs.append([colour, 1])
        return runs

    def run_of(self, colour, length):
        """Whether some row holds `length` pixels of exactly `colour` side by side."""
        needle = bytes(colour) * length
        start = self.pixels.find(needle)
        while start >= 0:
            if start % 3 == 0:
                return True
            start = self.pixels.find(needle, start + 1)
        return False

    def blank(self):
        """Whether the frame shows nothing but one colour: the window's background with nothing drawn."""
        return self.pixels == self.pixels[:3] * (self.width * self.height)

    def describe(self):
        return "frame %d at %.0f ms, %dx%d" % (self.number, self.taken, self.width, self.height)


def same(a, b):
    return all(abs(p - q) <= TOLERANCE for p, q in zip(a, b))


def faults(frame, background, bar_height):
    """What is wrong with a frame, as sentences; none when the window shows a whole drawing at its size.

    The drop screen and the queue are both laid out edge to edge: the menu bar, the toolbar and their
    rules run across the whole width, and the margins on the left and on the right are alike, so the
    window's first and last columns read the same. A drawing made for a narrower window leaves the
    last column bare, the window's background or whatever lay there. In height, only the queue's run
    bar (`bar_height` rows) stands on the window's bottom edge: a band that ends above it with the
    background below is a drawing made for a lower window."""
    found = []
    if frame.run_of(ROOT_COLOUR, 4):
        found.append("the desktop shows through")
    # No control is pure black, let alone this wide. (Pure white is the bars' and the cards' own:
    # white where nothing was painted shows at the edges, below.)
    if frame.run_of((0, 0, 0), 24):
        found.append("a block of pure black")
    left, right = frame.column_runs(0), frame.column_runs(frame.width - 1)
    differ = [y for y in range(frame.height) if not same(frame.colour(0, y), frame.colour(frame.width - 1, y))]
    if differ:
        found.append("the right edge does not match the left in %d rows (from row %d): a drawing for "
                     "another width or an unpainted strip" % (len(differ), differ[0]))
    for side, runs in (("left", left), ("right", right)):
        bottom = runs[0]
        if bottom[1] < bar_height:
            found.append("at the %s edge a band of %d rows ends on the bottom edge, lower than the run bar "
                         "(%d): a drawing for another height or an unpainted strip" % (side, bottom[1], bar_height))
        elif (same(bottom[0], background) and len(runs) > 1 and not same(runs[1][0], background)
              and abs(runs[1][1] - bar_height) <= 1):
            found.append("at the %s edge the run bar stands %d rows above the bottom edge: a drawing for "
                         "another height" % (side, bottom[1]))
    return found


def blanks_between(frames):
    """The blank frames that come between two frames with content: a window that blinks."""
    shown = [i for i, frame in enumerate(frames) if not frame.blank()]
    return ["%s: blank between two frames with content" % frame.describe() for i, frame in enumerate(frames)
            if frame.blank() and shown and shown[0] < i < shown[-1]]


def window_size(session, wid):
    info = dict(line.strip().split(":", 1) for line in session.run(["xwininfo", "-id", wid]).stdout.decode().splitlines()
                if ":" in line)
    return int(info["Width"]), int(info["Height"])


def at_rest(session, wid):
    """The window's size once it stays the same for a moment."""
    def settled():
        first = window_size(session, wid)
        time.sleep(0.4)
        return first if window_size(session, wid) == first else None
    return wait_for(settled, what="the window to come to rest")


class Growth:
    """The checks, for a session of the subclass's (the test cases)."""

    # Where a frame is read: the screen where the window stands ("screen"), or the window's own
    # contents ("window"), which are what a compositing manager shows of it.
    FRAMES_FROM = "screen"

    def record_growth(self, reduce_motion):
        folder = os.path.join(self.session.root, "photos-%s" % reduce_motion)
        os.makedirs(folder)
        photos = []
        for name in ("a.jpg", "b.jpg", "c.jpg"):
            photos.append(os.path.join(folder, name))
            shutil.copy(os.path.join(FIXTURES, "images", "orientation6_gps.jpg"), photos[-1])
        grabs = self.session.record_server_grabs()
        try:
            compact, grown, frames, allowed, program = self.record_program(reduce_motion, photos)
        finally:
            grabs.stop()
        held = ["%s: %d" % ("the program" if client == program else "client %#x" % client, count)
                for client, count in sorted(grabs.grabs().items()) if client not in allowed]
        return compact, grown, frames, held

    def record_program(self, reduce_motion, photos):
        app = self.start_app(env={"TAMBLE_REDUCE_MOTION": reduce_motion})
        window = app.window(MAIN_TITLE)
        app.find(name="Drop files or folders here", role="push button", within=window)
        wid = window_id(app, MAIN_TITLE)
        app.focus(MAIN_TITLE)
        compact = at_rest(self.session, wid)
        put_files_on_clipboard(self.session, photos)

        frames_folder = os.path.join(self.session.root, "frames-%s" % reduce_motion)
        os.makedirs(frames_folder)
        index = os.path.join(frames_folder, "frames.txt")
        recorder = subprocess.Popen([os.environ["TAMBLE_WINDOW_FRAMES"], wid, "600", frames_folder,
                                     "%02x%02x%02x" % ROOT_COLOUR, self.FRAMES_FROM], env=self.session.env)
        try:
            # The first frame, the drop screen as it stands, is on record before the paste.
            wait_for(lambda: os.path.exists(index) and os.path.getsize(index) > 0, what="the first frame")
            app.key("ctrl+v")
            app.find(name="Convert 3 Files", role="push button", within=window)
            grown = at_rest(self.session, wid)

            def queue_shown():
                # The window may show its background a moment after it grew: the queue's frame
                # comes after it, its run bar on the bottom edge.
                with open(index) as lines:
                    recorded = lines.read().splitlines()
                first, last = Frame(frames_folder, recorded[0]), Frame(frames_folder, recorded[-1])
                return ((last.width, last.height) == grown
                        and not same(last.column_runs(0)[0][0], first.colour(0, first.height // 2)))
            wait_for(queue_shown, what="a frame of the queue at the window's grown size")
        finally:
            recorder.send_signal(signal.SIGTERM)
            recorder.wait(60)
        with open(index) as lines:
            frames = [Frame(frames_folder, line) for line in lines.read().splitlines()]
        # Only the frame recorder (to read a frame whole) and the window manager may hold the server.
        display = self.session.env["DISPLAY"]
        with open(os.path.join(frames_folder, "client")) as client:
            recorder_client = int(client.read(), 16)
        wm_check = self.session.run(["xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK"]).stdout.decode()
        allowed = {recorder_client, client_of(display, int(wm_check.split()[-1], 16))}
        return compact, grown, frames, allowed, client_of(display, int(wid, 0))

    def check_growth(self, reduce_motion):
        compact, grown, frames, held = self.record_growth(reduce_motion)
        self.assertEqual(held, [], "holds on the whole X server from the program's start to the end of its growth")
        self.assertGreater(grown[0], compact[0], "the window grew for the queue")
        self.assertEqual((frames[0].width, frames[0].height), compact)
        self.assertEqual((frames[-1].width, frames[-1].height), grown)
        # The drop screen's window background, and the run bar's height at the end.
        first, last = frames[0], frames[-1]
        background = first.colour(0, first.height // 2)
        bar_height = last.column_runs(0)[0][1]
        self.assertFalse(same(last.column_runs(0)[0][0], background), "the queue ends in its run bar")
        self.assertEqual(faults(first, background, bar_height), [], "the drop screen before the paste")
        self.assertEqual(faults(last, background, bar_height), [], "the queue at the end")

        bad = []
        name = "growth-%s-" % ".".join(self.id().split(".")[-2:])
        for old in os.listdir(artifacts_dir()):
            if old.startswith(name):
                os.remove(os.path.join(artifacts_dir(), old))
        for frame in frames:
            found = faults(frame, background, bar_height)
            if found:
                bad.append("%s: %s" % (frame.describe(), "; ".join(found)))
                keep = os.path.join(artifacts_dir(), "%s%d.ppm" % (name, frame.number))
                shutil.copy(frame.path, keep)
        sizes = sorted({(frame.width, frame.height) for frame in frames})
        print("%s: %d frames, %d sizes, from %r to %r" % (self.id(), len(frames), len(sizes), compact, grown))
        self.assertEqual(bad, [], "frames of the window's growth (of %d)" % len(frames))

    def test_the_growth_to_the_queue_shows_no_unpainted_frame_with_motion(self):
        self.check_growth("0")

    def test_the_growth_to_the_queue_shows_no_unpainted_frame_under_reduced_motion(self):
        self.check_growth("1")

    def test_the_rows_thumbnails_and_size_samples_wait_for_the_grown_window_on_screen(self):
        """They would take the processors from the growth: they start only once the screen shows the
        window at the size it grew to, its corner as it stays (the Convert button there)."""
        folder = os.path.join(self.session.root, "photos-waiting")
        os.makedirs(folder)
        photos = []
        for name in ("a.jpg", "b.jpg", "c.jpg"):
            photos.append(os.path.join(folder, name))
            shutil.copy(os.path.join(FIXTURES, "images", "orientation6_gps.jpg"), photos[-1])
        app = self.start_app(env={"TAMBLE_REDUCE_MOTION": "0",
                                  "QT_LOGGING_RULES": "com.larkmoor.tamble.app.debug=true"})
        window = app.window(MAIN_TITLE)
        app.find(name="Drop files or folders here", role="push button", within=window)
        wid = window_id(app, MAIN_TITLE)
        app.focus(MAIN_TITLE)
        at_rest(self.session, wid)
        put_files_on_clipboard(self.session, photos)
        screen = ScreenPixels(self.session.env["DISPLAY"])
        try:
            # A corner of the run bar, where Convert stands: read as soon as the program says it starts
            # the waiting work (the log is read every few milliseconds).
            def corner():
                size = screen.size(int(wid))
                if not size:
                    return None
                colour = screen.colour(int(wid), size[0] - 24, size[1] - 28)
                return (size, colour) if colour else None

            def started():
                app.check_running()
                return corner() if WAITING_WORK_STARTS in app.output() else None
            app.key("ctrl+v")
            then = wait_for(started, what="the waiting work to start", interval=0.005)
            convert = app.find(name="Convert 3 Files", role="push button", within=window)
            grown = at_rest(self.session, wid)
            now = wait_for(corner, what="the corner of the grown window")
        finally:
            screen.close()
        self.assertGreater(grown[0], 480, "the window grew for the queue")
        self.assertEqual(then[0], grown, "the waiting work started before the window had grown")
        self.assertTrue(same(then[1], now[1]), "the waiting work started while the screen showed %r at the corner, "
                        "not %r as it stays" % (then[1], now[1]))
        # The corner is the Convert button's.
        import pyatspi
        button = convert.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        self.assertTrue(button.x <= grown[0] - 24 < button.x + button.width
                        and button.y <= grown[1] - 28 < button.y + button.height,
                        "Convert at %r in a window of %r" % ((button.x, button.y, button.width, button.height), grown))


    def test_a_window_minimised_as_it_grows_comes_back_at_its_new_size_without_a_blank_frame(self):
        """Two photos pasted and the window minimised at once: brought back, the window shows the
        queue at the size it asked for meanwhile, each frame whole at the window's size, and never
        goes blank between two frames that show it."""
        from test_windows import minimise, window_state
        folder = os.path.join(self.session.root, "photos-minimised")
        os.makedirs(folder)
        photos = []
        for name in ("a.jpg", "b.jpg"):
            photos.append(os.path.join(folder, name))
            shutil.copy(os.path.join(FIXTURES, "images", "orientation6_gps.jpg"), photos[-1])
        app = self.start_app(env={"TAMBLE_REDUCE_MOTION": "0"})
        window = app.window(MAIN_TITLE)
        app.find(name="Drop files or folders here", role="push button", within=window)
        wid = window_id(app, MAIN_TITLE)
        app.focus(MAIN_TITLE)
        compact = at_rest(self.session, wid)
        put_files_on_clipboard(self.session, photos)
        app.key("ctrl+v")
        minimise(self.session, wid)
        app.find(name="Convert 2 Files", role="push button", within=window, showing=False)

        frames_folder = os.path.join(self.session.root, "frames-minimised")
        os.makedirs(frames_folder)
        index = os.path.join(frames_folder, "frames.txt")
        recorder = subprocess.Popen([os.environ["TAMBLE_WINDOW_FRAMES"], wid, "600", frames_folder,
                                     "%02x%02x%02x" % ROOT_COLOUR, self.FRAMES_FROM], env=self.session.env)
        try:
            wait_for(lambda: os.path.exists(index), what="the recorder")
            self.session.xdotool("windowactivate", wid)
            wait_for(lambda: window_state(self.session, wid) == "Normal", what="the window back")
            grown = at_rest(self.session, wid)

            def queue_shown():
                with open(index) as lines:
                    recorded = lines.read().splitlines()
                last = Frame(frames_folder, recorded[-1]) if recorded else None
                return last and (last.width, last.height) == grown and not last.blank()
            wait_for(queue_shown, what="a frame of the queue at the window's size")
        finally:
            recorder.send_signal(signal.SIGTERM)
            recorder.wait(60)
        with open(index) as lines:
            frames = [Frame(frames_folder, line) for line in lines.read().splitlines()]
        self.assertGreater(grown[0], compact[0], "the window grew for the queue")
        last = frames[-1]
        bar_height = last.column_runs(0)[0][1]
        background = last.colour(0, last.height // 2)
        bad = blanks_between(frames)
        shown = [frame for frame in frames if not frame.blank()]
        self.assertEqual({(frame.width, frame.height) for frame in shown}, {grown},
                         "the window comes back at the size the queue asked for, and stays at it")
        for frame in shown:
            found = faults(frame, background, bar_height)
            if found:
                bad.append("%s: %s" % (frame.describe(), "; ".join(found)))
        self.assertEqual(bad, [], "frames of the window brought back (of %d)" % len(frames))


class GrowthTest(Growth, SessionTestCase):

    @classmethod
    def setUpClass(cls):
        # A small laptop's screen, where the grown window fills nearly all of it.
        cls.session = Session(1366, 768)
        cls.session.start()


if __name__ == "__main__":
    main()
