"""`cmake --install` into a staging root puts the program, its parts, its file-manager helper, its desktop entry
and its icon where a desktop finds them, and the entry names that icon."""

import configparser
import glob
import os
import re
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

PREFIX = "/usr/local"
ENTRY_ID = "com.larkmoor.tamble"


class InstallTree(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.stage = tempfile.TemporaryDirectory(prefix="tamble-install-")
        env = dict(os.environ, DESTDIR=cls.stage.name)
        subprocess.run(["cmake", "--install", os.environ["TAMBLE_BUILD_DIR"], "--prefix", PREFIX],
                       env=env, check=True, capture_output=True, timeout=300)
        cls.root = cls.stage.name + PREFIX

    @classmethod
    def tearDownClass(cls):
        cls.stage.cleanup()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def test_the_program_is_installed_and_runs(self):
        program = self.path("bin", "tamble")
        self.assertTrue(os.access(program, os.X_OK), program)
        result = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith("Tamble "), result.stdout)

    def test_the_parts_are_installed_together_and_only_their_own_part_needs_ffmpeg_or_the_pdf_libraries(self):
        parts = glob.glob(os.path.join(self.root, "lib*", "**", "tamble-*.so"), recursive=True)
        self.assertEqual(sorted(os.path.basename(part) for part in parts),
                         ["tamble-convert.so", "tamble-media.so", "tamble-pdf.so", "tamble-window.so"])
        self.assertEqual(len({os.path.dirname(part) for part in parts}), 1, parts)
        for part in parts:
            dynamic = subprocess.run(["readelf", "-d", part], capture_output=True, text=True, check=True).stdout
            needed = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
            ffmpeg = [name for name in needed if name.startswith(("libavformat", "libavcodec"))]
            pdf = [name for name in needed if name.startswith(("libpoppler", "libqpdf"))]
            # A video job never maps poppler or qpdf, a PDF job never FFmpeg, an image job neither.
            self.assertEqual(len(ffmpeg), 2 if part.endswith("tamble-media.so") else 0, (part, needed))
            self.assertEqual(len(pdf), 2 if part.endswith("tamble-pdf.so") else 0, (part, needed))
            # The window and the command line load the image libraries when they first call them, not
            # with themselves: a video job never maps them.
            if part.endswith(("tamble-window.so", "tamble-convert.so")) and os.uname().machine == "x86_64":
                image = [name for name in needed if name.startswith(
                    ("libvips", "libraw", "libheif", "libwebp", "libexif", "libzip", "libcrypto", "libgobject",
                     "libgmodule"))]
                self.assertEqual(image, [], needed)
            # Nor does the window load Qt SQL with itself: the presets and the history open after its first frame.
            if part.endswith("tamble-window.so") and os.uname().machine == "x86_64":
                self.assertNotIn("libQt6Sql.so.6", needed)
            # The window and the command line bind their own symbols inside themselves: each exports
            # its entry, so loading it looks up none of its thousands of classes and functions, and
            # the two orc functions that libvips must reach through the part's lock.
            entries = {"tamble-window.so": "tamble_window_main", "tamble-convert.so": "tamble_convert_main"}
            if os.path.basename(part) in entries:
                symbols = subprocess.run(["nm", "-D", "--defined-only", part], capture_output=True, text=True,
                                         check=True).stdout.splitlines()
                self.assertEqual(sorted(line.split()[-1] for line in symbols),
                                 sorted([entries[os.path.basename(part)], "orc_program_compile", "orc_program_free"]))

    def test_the_manual_page_renders_with_every_exit_status(self):
        page = self.path("share", "man", "man1", "tamble.1")
        result = subprocess.run(["man", "-l", page], capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, MANWIDTH="100"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        # Bold and underlined text come as overstrikes (a character, a backspace, the character).
        text = re.sub(".\x08", "", result.stdout)
        self.assertIn("tamble convert --preset NAME", text)
        statuses = text.split("EXIT STATUS", 1)[1].split("FILES", 1)[0]
        for status in (0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11):
            self.assertRegex(statuses, r"(?m)^\s+%d\s" % status)

    def test_the_acknowledgements_name_the_libraries_with_their_licences(self):
        with open(self.path("share", "tamble", "Acknowledgements.txt"), encoding="utf-8") as handle:
            notices = handle.read()
        for library in ("Qt", "libvips", "LibRaw", "libwebp", "libheif", "FFmpeg", "qpdf", "poppler", "SQLite",
                        "libzip"):
            self.assertRegex(notices, r"(?m)^%s \(" % library)
        self.assertRegex(notices, r"Licences: .*LGPL")

    def test_the_file_manager_helper_is_installed_beside_the_program(self):
        # The program looks for the helper in its own folder before the PATH.
        helper = self.path("bin", "tamble-finder-sync")
        self.assertTrue(os.access(helper, os.X_OK), helper)
        result = subprocess.run([helper], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage: tamble-finder-sync", result.stderr)

    def test_the_desktop_entry_names_the_program_and_its_installed_icon(self):
        entry_path = self.path("share", "applications", ENTRY_ID + ".desktop")
        entry = configparser.ConfigParser(interpolation=None, strict=False)
        entry.optionxform = str
        self.assertTrue(entry.read(entry_path, encoding="utf-8"), entry_path)
        section = entry["Desktop Entry"]
        self.assertEqual(section["Type"], "Application")
        self.assertEqual(section["Exec"].split()[0], "tamble")
        # An icon name (not a path) that the hicolor theme of the same prefix resolves.
        self.assertEqual(section["Icon"], ENTRY_ID)
        validate = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True)
        self.assertEqual(validate.returncode, 0, validate.stdout + validate.stderr)

    def test_the_icon_is_a_scalable_svg_in_the_hicolor_theme(self):
        icon = self.path("share", "icons", "hicolor", "scalable", "apps", ENTRY_ID + ".svg")
        root = ElementTree.parse(icon).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        width, height = root.get("viewBox").split()[2:]
        self.assertEqual(width, height, "a square icon")


if __name__ == "__main__":
    unittest.main(verbosity=2)
