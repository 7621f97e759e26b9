"""A hostile file keeps nothing of the program hostage: a PDF that poppler draws for ever is pasted into
the window, the window goes on answering, its row keeps its file-type icon once the drawing is ended at its
limit, Ctrl+Q ends the program at once, and the next start works."""

import os
import shutil
import time

from tamble_e2e import SessionTestCase, main, wait_for
from test_main_window import put_files_on_clipboard

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
MAIN_TITLE = "Tamble"
# The thumbnail's time limit in the program, and a margin for a loaded machine.
THUMBNAIL_LIMIT = 10
MARGIN = 10


def doubled_form_tree_pdf(path, depth=22):
    """A small PDF whose form-field tree names every kid twice, `depth` levels down: poppler builds
    2^depth fields before it draws the page's one widget."""
    first_field = 4
    leaf = first_field + depth
    objects = [
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [%d 0 R] >>" % leaf,
    ]
    for level in range(depth):
        kid = "%d 0 R" % (first_field + level + 1)
        parent = " /Parent %d 0 R" % (first_field + level - 1) if level else ""
        objects.append("<< /T (f%d) /Kids [%s %s]%s >>" % (level, kid, kid, parent))
    objects.append("<< /Type /Annot /Subtype /Widget /FT /Tx /T (leaf) /Parent %d 0 R /Rect [10 10 190 40] "
                   "/P 3 0 R /V (x) >>" % (leaf - 1))
    out = b"%PDF-1.7\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body.encode())
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as pdf:
        pdf.write(out)
    return path


def helpers_of(pid):
    """The render helpers the program runs now."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/comm" % entry) as comm:
                name = comm.read().strip()
        except OSError:
            continue
        if int(fields[1]) == pid and name.startswith("tamble-render"):
            found.append(int(entry))
    return found


def alive(pid):
    """Whether the process runs (a process ended but not yet collected does not)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def row_named(app, window, file_name):
    return next((node for node in app.find_all(role="list item", within=window)
                 if (node.name or "").startswith(file_name + ",")), None)


class UntrustedFilesTest(SessionTestCase):

    def test_a_pdf_that_never_renders_holds_up_nothing(self):
        folder = os.path.join(self.session.root, "Documents")
        os.makedirs(folder, exist_ok=True)
        hostile = doubled_form_tree_pdf(os.path.join(folder, "doubled.pdf"))
        self.assertLess(os.path.getsize(hostile), 4096)
        plain = os.path.join(folder, "plain.pdf")
        shutil.copy(os.path.join(FIXTURES, "pdf", "plain.pdf"), plain)

        app = self.start_app(cwd=folder)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, [hostile])
        app.key("ctrl+v")
        wait_for(lambda: row_named(app, window, "doubled.pdf"), what="the row of doubled.pdf")
        pasted = time.monotonic()
        # The hostile file's helper: the only one so far.
        busy = wait_for(lambda: helpers_of(app.pid), 60, "the thumbnail's render helper to start")
        self.assertEqual(len(busy), 1)
        busy = busy[0]

        # Another file is drawn meanwhile, by another helper, which then waits for more work.
        put_files_on_clipboard(self.session, [plain])
        app.key("ctrl+v")
        started = time.monotonic()
        wait_for(lambda: row_named(app, window, "plain.pdf"), what="the row of plain.pdf")
        # The window answers while the thumbnail is being drawn: its rows can be walked and read.
        self.assertTrue(row_named(app, window, "doubled.pdf"))
        self.assertLess(time.monotonic() - started, 5, "the window answers at once")
        seen = set(helpers_of(app.pid))
        # At its limit the hostile file's helper is ended; the row keeps its file-type icon.
        wait_for(lambda: busy not in helpers_of(app.pid), THUMBNAIL_LIMIT + MARGIN, "the render helper to be ended")
        self.assertLess(time.monotonic() - pasted, THUMBNAIL_LIMIT + MARGIN + 15)
        seen |= set(helpers_of(app.pid))
        app.screenshot("hostile-pdf-row")

        # Quitting takes moments, not the end of a drawing that never ends, and no helper outlives it.
        app.focus(MAIN_TITLE)
        asked = time.monotonic()
        app.key("ctrl+q")
        self.assertEqual(app.wait_exit(10), 0)
        self.assertLess(time.monotonic() - asked, 5)
        app.kill()
        wait_for(lambda: not any(alive(pid) for pid in seen), 5,
                 "the render helpers to end with the program")

        # The next start finds nobody holding the program's socket and opens its window.
        later = self.start_app(home=app.home, cwd=folder)
        later.window(MAIN_TITLE)
        later.focus(MAIN_TITLE)
        later.key("ctrl+q")
        self.assertEqual(later.wait_exit(10), 0)

    def test_quitting_while_the_drawing_goes_on_ends_the_program_within_seconds(self):
        folder = os.path.join(self.session.root, "Quit")
        os.makedirs(folder, exist_ok=True)
        hostile = doubled_form_tree_pdf(os.path.join(folder, "doubled.pdf"))
        app = self.start_app(cwd=folder)
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        put_files_on_clipboard(self.session, [hostile])
        app.key("ctrl+v")
        wait_for(lambda: row_named(app, window, "doubled.pdf"), what="the row")
        wait_for(lambda: helpers_of(app.pid), 60, "the thumbnail's render helper to start")
        asked = time.monotonic()
        app.key("ctrl+q")
        self.assertEqual(app.wait_exit(10), 0)
        self.assertLess(time.monotonic() - asked, 5)


if __name__ == "__main__":
    main()
