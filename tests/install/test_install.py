"""`cmake --install` into a staging root puts the program, its parts, its file-manager helper, its desktop entry
and its icon where a desktop finds them, and the entry names that icon."""

import configparser
import glob
import os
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

    def test_the_parts_are_installed_together_and_only_the_media_part_needs_the_media_libraries(self):
        parts = glob.glob(os.path.join(self.root, "lib*", "**", "tamble-*.so"), recursive=True)
        self.assertEqual(sorted(os.path.basename(part) for part in parts),
                         ["tamble-convert.so", "tamble-media.so", "tamble-window.so"])
        self.assertEqual(len({os.path.dirname(part) for part in parts}), 1, parts)
        for part in parts:
            dynamic = subprocess.run(["readelf", "-d", part], capture_output=True, text=True, check=True).stdout
            needed = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
            media = [name for name in needed if name.startswith(("libavformat", "libavcodec", "libpoppler", "libqpdf"))]
            if part.endswith("tamble-media.so"):
                self.assertEqual(len(media), 4, needed)
            else:
                self.assertEqual(media, [], part)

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
