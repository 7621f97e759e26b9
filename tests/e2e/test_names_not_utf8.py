"""Files whose names are not valid UTF-8 come into the real window, one pasted the way a file manager
copies it (its name's bytes escaped in its address) and one handed over by a second start of the
program; both convert into the folder's output folder, and the outputs keep the names' bytes."""

import os
import subprocess
import urllib.parse

from tamble_e2e import SessionTestCase, main, wait_for
from test_main_window import named_starting, put_uri_list_on_clipboard, rows

MAIN_TITLE = "Tamble"


def shown(name):
    """The name as the program shows it: each byte that is not part of valid UTF-8 as U+F700 plus
    the byte (only names whose other bytes are ASCII here)."""
    return "".join(chr(byte) if byte < 0x80 else chr(0xF700 + byte) for byte in name)


def small_png(path):
    subprocess.run(["convert", "-size", "64x48", "gradient:#3060c0-#f0c040", b"png:" + path], check=True,
                   timeout=60)
    return path


def put_addresses_on_clipboard(session, paths):
    """The files as a file manager copies them: their addresses with their bytes escaped."""
    put_uri_list_on_clipboard(
        session, b"".join(b"file://" + urllib.parse.quote_from_bytes(path).encode() + b"\r\n" for path in paths))


class NamesNotUTF8Test(SessionTestCase):

    def test_pasted_and_handed_over_files_convert_with_their_names_bytes(self):
        pictures = os.path.join(self.session.root, "Pictures").encode()
        os.makedirs(pictures, exist_ok=True)
        pasted = small_png(os.path.join(pictures, b"caf\xe9.png"))
        handed = small_png(os.path.join(pictures, b"r\xe9sum\xe9 \xff.png"))

        app = self.start_app(cwd=pictures.decode())
        window = app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)

        put_addresses_on_clipboard(self.session, [pasted])
        app.key("ctrl+v")
        first = wait_for(lambda: (rows(app, window, shown(b"caf\xe9.png")) or [None])[0], what="the pasted file's row")
        # The file is there, not "no longer available".
        self.assertNotIn("available", first.name)

        # A second start with the name's bytes as its argument hands the file to the running window.
        second = self.start_app(args=[handed], home=app.home, cwd=pictures.decode())
        self.assertEqual(second.wait_exit(30), 0, second.output())
        wait_for(lambda: (rows(app, window, shown(b"r\xe9sum\xe9 \xff.png")) or [None])[0],
                 what="the handed-over file's row")
        app.screenshot("names-not-utf8-rows")

        convert = wait_for(lambda: named_starting(app, "Convert 2 Files", "push button"), what="Convert")
        app.press(convert)
        app.find(name="Done", role="push button", within=window)
        outputs = os.path.join(pictures, b"Tamble")
        wait_for(lambda: os.path.isdir(outputs) and sorted(os.listdir(outputs)) == [b"caf\xe9.jpg", b"r\xe9sum\xe9 \xff.jpg"],
                 what="the outputs with the names' bytes")
        for name in os.listdir(outputs):
            with open(os.path.join(outputs, name), "rb") as output:
                self.assertEqual(output.read(3), b"\xff\xd8\xff", name)
        self.assertTrue(os.path.exists(pasted) and os.path.exists(handed), "the sources stay")


if __name__ == "__main__":
    main()
