"""The main window's main job, as a user does it: files pasted and a folder added come in as rows under
their groups' headers, a group's drawer opens, Convert runs with its progress and ends with its summary
and the outputs on disk, a damaged file says why on its row, and the run is undone from the history."""

import os
import re
import shutil
import subprocess

from tamble_e2e import SessionTestCase, executable, has_area, main, wait_for
from test_dialogs import choose_by_path

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
MAIN_TITLE = "Tamble"


def copy(source, folder, name):
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, name)
    shutil.copy(os.path.join(FIXTURES, source), target)
    return target


def large_png(folder, name, like=None):
    """A picture large enough that converting it takes a moment (PNG has no shrink-on-load); a copy of
    `like` when given, which is quicker than drawing another."""
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, name)
    if like:
        shutil.copy(like, target)
    else:
        subprocess.run(["convert", "-size", "4000x3000", "gradient:#3060c0-#f0c040", target], check=True,
                       timeout=120)
    return target


def put_uri_list_on_clipboard(session, uris):
    """Puts the bytes of a text/uri-list on the clipboard, and waits until the clipboard holds them."""
    # xclip stays as the clipboard's owner until someone else takes the clipboard.
    subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-i"], env=session.env,
                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL).communicate(uris, timeout=60)
    # xclip takes the clipboard once it has gone into the background: a paste before that finds
    # nothing (or what was there before).
    wait_for(lambda: session.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-o"]).stdout
             == uris, what="the files on the clipboard")


def put_files_on_clipboard(session, paths):
    """The files as a file manager copies them: their addresses, one a line, as text/uri-list."""
    put_uri_list_on_clipboard(session, "".join("file://%s\n" % path for path in paths).encode())


def named_starting(app, prefix, role):
    """The first shown control of the role whose name starts with the prefix; None when there is none."""
    return next((node for node in app.find_all(role=role) if (node.name or "").startswith(prefix)), None)


def rows(app, window, file_name):
    """The file list's rows of the file: a row reads as the file's name, then its facts."""
    return [node for node in app.find_all(role="list item", within=window)
            if (node.name or "").startswith(file_name + ",")]


def row(app, window, file_name):
    return wait_for(lambda: (rows(app, window, file_name) or [None])[0], what="the row of %s" % file_name)


def pixel(path, x, y):
    """The colour of a screenshot's pixel as (red, green, blue)."""
    text = subprocess.run(["convert", path, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:"], check=True,
                          capture_output=True, timeout=60).stdout.decode()
    return tuple(int(round(float(part))) for part in text[text.index("(") + 1:text.index(")")].split(",")[:3])


def thumbnail_box(row_node):
    """Where a row's 40-point thumbnail stands on the screen: 12 in from the row's left, centred."""
    import pyatspi
    box = row_node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + 12, box.y + (box.height - 40) // 2


def outputs_in(folder):
    tamble = os.path.join(folder, "Tamble")
    return sorted(os.listdir(tamble)) if os.path.isdir(tamble) else []


class MainWindowTest(SessionTestCase):

    def test_pasted_and_added_files_convert_and_the_run_is_undone_from_the_history(self):
        pictures = os.path.join(self.session.root, "Pictures")
        trip = os.path.join(pictures, "Trip")
        beach = large_png(pictures, "beach.png")
        loose = [beach, large_png(pictures, "dunes.png", like=beach)]
        large_png(trip, "harbour.png", like=beach)
        large_png(trip, "market.png", like=beach)
        copy("intake/truncated.jpg", trip, "broken.jpg")

        app = self.start_app(cwd=pictures)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)

        # Two images pasted with Ctrl+V.
        put_files_on_clipboard(self.session, loose)
        app.key("ctrl+v")
        for name in ("beach.png", "dunes.png"):
            row(app, window, name)

        # A folder added through Add Folder…: its files under a header of their own.
        app.key("ctrl+shift+o")
        app.find(name="Choose a folder to convert", role="dialog")
        choose_by_path(app, "Choose a folder to convert", trip, "Add")
        for name in ("harbour.png", "market.png", "broken.jpg"):
            row(app, window, name)
        self.assertEqual(len(rows(app, window, "beach.png")), 1, "one row per file")
        # The pasted images, the folder's images, and the damaged file apart: the two groups of images
        # are told apart by the folder of one.
        wait_for(lambda: app.find_all(name="Images", role="panel", within=window)
                 and app.find_all(name="Images, Trip", role="panel", within=window), what="two image groups")
        app.find(name="Skipped", role="panel", within=window)

        # The damaged file says why on its row.
        self.assertIn("The file is damaged", row(app, window, "broken.jpg").name)

        # A group's targets chip opens its drawer.
        chips = [node for node in app.find_all(role="push button", within=window) if node.name == "Web Image"]
        self.assertTrue(chips, "the groups' target chips")
        app.press(chips[0])
        app.find(name="Add another output", within=window)
        app.screenshot("drawer-open")

        # Convert: the progress strip while it runs, then the summary and the outputs on disk.
        convert = wait_for(lambda: named_starting(app, "Convert 4 Files", "push button"), what="Convert")
        # The strip carries the run's percent into the window's title while it shows and takes it out
        # when it goes. However short the run (on an idle machine a fraction of a second, less than one
        # walk through the accessibility tree on a loaded one), the X server hears every title: they
        # are recorded from before the press until the title has lost its percent again.
        with self.session.record_titles() as record:
            app.press(convert)
            app.find(name="Done", role="push button", within=window)
            # The title's last change goes out with the run's end, maybe a moment after Done shows.
            titles = wait_for(lambda: next((given for given in record.titles().values()
                                            if given[-1] == MAIN_TITLE), None),
                              what="the window's title without the run's percent")
        percent = re.compile(re.escape(MAIN_TITLE) + " \u2014 [0-9]+%")
        self.assertTrue([title for title in titles if percent.fullmatch(title)], "the progress strip during the run")
        wait_for(lambda: outputs_in(pictures) == ["beach.jpg", "dunes.jpg"], what="the pasted files' outputs")
        wait_for(lambda: outputs_in(trip) == ["harbour.jpg", "market.jpg"], what="the folder's outputs")

        # The history, from the toolbar and from Ctrl+Y; Back and Escape return to the queue.
        app.press(app.find(name="History", role="push button", within=window))
        app.find(name="Back", role="push button", within=window)
        app.press(app.find(name="Back", role="push button", within=window))
        app.absent(name="Back", role="push button", within=window)
        app.focus(MAIN_TITLE)
        app.key("ctrl+y")
        app.find(name="Back", role="push button", within=window)

        # Undo from the run's card takes the outputs back. The queue's own Undo, under the history,
        # still reads as shown while the history fades in: the card's is the one left with a place.
        def history_undo():
            placed = [node for node in app.find_all(name="Undo", role="push button", within=window) if has_area(node)]
            return placed[0] if len(placed) == 1 else None
        app.press(wait_for(history_undo, what="the run's Undo in the history"))
        app.find(name="Undone", within=window)
        wait_for(lambda: outputs_in(pictures) == [] and outputs_in(trip) == [], what="the outputs taken back")
        self.assertTrue(all(os.path.exists(path) for path in loose), "the sources stay")
        app.key("Escape")
        app.absent(name="Back", role="push button", within=window)

    def test_a_file_converted_before_converts_again_once_the_history_takes_its_output_back(self):
        pictures = os.path.join(self.session.root, "Again")
        photo = copy("images/orientation6_gps.jpg", pictures, "photo.jpg")
        home = self.session.new_home()
        # Converted first from the command line, which records its run in the same history.
        env = dict(self.session.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_RUNTIME_DIR=os.path.join(home, ".runtime"), QT_QPA_PLATFORM="offscreen")
        converted = subprocess.run([executable(), "convert", "--preset", "Web Image", photo], env=env, cwd=home,
                                   capture_output=True, timeout=120)
        self.assertEqual(converted.returncode, 0, converted.stderr.decode())
        self.assertEqual(outputs_in(pictures), ["photo.jpg"])

        app = self.start_app(home=home)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, [photo])
        app.key("ctrl+v")
        self.assertIn("Already converted with this preset", row(app, window, "photo.jpg").name)

        # The history takes the command line's run back; the queue's row no longer says so.
        app.key("ctrl+y")
        # The run's Undo in the history, not the run bar's that the history covers as it fades in.
        app.press(app.find(name="Undo", role="push button",
                           within=app.find(name="History", role="panel", within=window)))
        app.find(name="Undone", within=window)
        wait_for(lambda: outputs_in(pictures) == [], what="the output taken back")
        app.key("Escape")
        app.absent(name="Back", role="push button", within=window)
        wait_for(lambda: "Already converted" not in row(app, window, "photo.jpg").name,
                 what="the row to stop saying the file is already converted")

        app.press(wait_for(lambda: named_starting(app, "Convert 1 File", "push button"), what="Convert"))
        app.find(name="Done", role="push button", within=window)
        wait_for(lambda: outputs_in(pictures) == ["photo.jpg"], what="the photo converted again")

    def test_thumbnails_stand_alone_on_their_backing_and_a_pdf_shows_its_page(self):
        folder = os.path.join(self.session.root, "Thumbnails")
        # Its right half is transparent; its left half opaque green. The PDF's page is twice as wide as high.
        picture = copy("images/alpha.png", folder, "alpha.png")
        document = copy("pdf/plain.pdf", folder, "plain.pdf")
        app = self.start_app()
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, [picture, document])
        app.key("ctrl+v")
        picture_row = row(app, window, "alpha.png")
        document_row = row(app, window, "plain.pdf")
        backing = (0xF0, 0xEE, 0xF5)

        def looked():
            shot = app.screenshot("thumbnails")
            x, y = thumbnail_box(picture_row)
            px, py = thumbnail_box(document_row)
            return {"transparent part": pixel(shot, x + 34, y + 5), "opaque part": pixel(shot, x + 8, y + 20),
                    "above the page": pixel(shot, px + 20, py + 3), "the page": pixel(shot, px + 30, py + 20)}

        expected = {"transparent part": backing, "above the page": backing, "the page": (255, 255, 255)}
        seen = {}

        def settled():
            # The thumbnails come in one after the other, the PDF's from the render helper.
            seen.update(looked())
            return all(seen[part] == colour for part, colour in expected.items())

        try:
            wait_for(settled, 60, "the thumbnails on their backing")
        except AssertionError:
            self.assertEqual({part: seen.get(part) for part in expected}, expected,
                             "the icon shows through the picture, or the page is not whole on the backing")
        self.assertGreater(seen["opaque part"][1], 150)


if __name__ == "__main__":
    main()
