"""The program as `cmake --install` lays it out: a file manager's menu item, run as Dolphin runs it,
hands the file to the installed program, which converts it."""

import configparser
import glob
import os
import shlex
import shutil
import subprocess

from tamble_e2e import SessionTestCase, main, wait_for

MAIN_TITLE = "Tamble"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


def build_dir():
    folder = os.path.dirname(os.environ["TAMBLE_EXECUTABLE"])
    while not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        parent = os.path.dirname(folder)
        if parent == folder:
            raise RuntimeError("no build folder above %s" % os.environ["TAMBLE_EXECUTABLE"])
        folder = parent
    return folder


def dolphin_command(menu_folder, name):
    """The command line of the Dolphin service menu item called `name`, split as Dolphin splits it."""
    for path in sorted(glob.glob(os.path.join(menu_folder, "*.desktop"))):
        entry = configparser.ConfigParser(interpolation=None, strict=False)
        entry.optionxform = str
        entry.read(path, encoding="utf-8")
        action = entry["Desktop Action run"]
        if action["Name"] == name:
            return shlex.split(action["Exec"])
    raise AssertionError("no Dolphin item named %r in %s" % (name, os.listdir(menu_folder)))


class InstalledTest(SessionTestCase):

    def setUp(self):
        super().setUp()
        self.prefix = os.path.join(self.session.root, "prefix")
        # The program alone: the file-manager plug-ins go to the system's folders whatever the prefix.
        subprocess.run(["cmake", "--install", build_dir(), "--prefix", self.prefix, "--component", "Unspecified"],
                       check=True, capture_output=True, timeout=300)
        built = os.environ["TAMBLE_EXECUTABLE"]
        os.environ["TAMBLE_EXECUTABLE"] = os.path.join(self.prefix, "bin", "tamble")
        self.addCleanup(os.environ.__setitem__, "TAMBLE_EXECUTABLE", built)

    def test_a_dolphin_menu_item_converts_a_file_with_the_installed_program(self):
        app = self.start_app()
        app.window(MAIN_TITLE)
        data = os.path.join(app.home, ".local", "share")
        wait_for(lambda: glob.glob(os.path.join(data, "*", "presets.json")), 60, "the presets to be published")

        helper = os.path.join(self.prefix, "bin", "tamble-finder-sync")
        subprocess.run([helper, "install"], env=app.env, check=True, capture_output=True, timeout=60)
        command = dolphin_command(os.path.join(data, "kio", "servicemenus"), "PNG")
        self.assertEqual(command[0], helper, "the menu runs the installed helper")

        folder = os.path.join(app.home, "Pictures")
        os.makedirs(folder)
        source = os.path.join(folder, "photo.jpg")
        shutil.copy(os.path.join(FIXTURES, "intake", "photo.jpg"), source)
        # Dolphin puts the selected files in place of %F.
        arguments = [source if argument == "%F" else argument for argument in command]
        subprocess.run(arguments, env=app.env, check=True, capture_output=True, timeout=60)

        def converted():
            return [os.path.join(top, name) for top, _, names in os.walk(folder)
                    for name in names if name.endswith(".png") and not name.startswith(".")]
        outputs = wait_for(converted, 120, "the PNG to be written")
        with open(outputs[0], "rb") as output:
            self.assertEqual(output.read(8), b"\x89PNG\r\n\x1a\n")

    def test_the_about_pane_lists_the_installed_acknowledgements(self):
        installed = os.path.join(self.prefix, "share", "tamble", "Acknowledgements.txt")
        with open(installed, encoding="utf-8") as handle:
            notices = handle.read()
        for library in ("Qt", "libvips", "FFmpeg", "qpdf", "poppler", "SQLite"):
            self.assertRegex(notices, r"(?m)^%s \(" % library)
        app = self.start_app()
        app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        app.key("ctrl+comma")
        settings = app.window("Settings")
        app.press(app.find(name="About", role="page tab", within=settings))
        app.find(name="Acknowledgements", role="link", within=settings)

    def test_a_launch_for_work_converts_and_ends_by_itself(self):
        """`tamble FILE...` with an empty queue converts out of sight, shows the result, and the process
        ends once nothing of it is on screen: Linux gives it no dock icon to be reached by. The output
        folder of a file that gave no output (a photo already small enough) is not left behind."""
        home = self.session.new_home(defaults={"tamble.revealAfterConvert": "false",
                                               "tamble.notifyWhenFinished": "false"})
        folder = os.path.join(home, "Pictures")
        small = os.path.join(folder, "small")
        os.makedirs(small)
        large = os.path.join(folder, "large.jpg")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=2400x1600", "-frames:v", "1",
                        "-q:v", "2", large], check=True, timeout=120)
        # Saved at the lowest quality: the preset's own quality can only make it larger.
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1",
                        "-q:v", "31", os.path.join(small, "photo.jpg")], check=True, timeout=120)
        app = self.start_app(args=[large, os.path.join(small, "photo.jpg")], home=home)
        self.assertEqual(app.wait_exit(240), 0, app.output())
        self.assertEqual(os.listdir(os.path.join(folder, "Tamble")), ["large.jpg"], "the large photo was converted")
        self.assertEqual(os.listdir(small), ["photo.jpg"], "no empty output folder beside the small one")

    def test_a_launch_for_work_handed_a_folder_ends_once_its_pictures_are_converted(self):
        """`tamble FOLDER` walks the folder, converts what it found, and ends like a launch for files."""
        home = self.session.new_home(defaults={"tamble.revealAfterConvert": "false",
                                               "tamble.notifyWhenFinished": "false"})
        trip = os.path.join(home, "Pictures", "Trip")
        os.makedirs(trip)
        for name in ("a.jpg", "b.jpg"):
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=2400x1600", "-frames:v", "1",
                            "-q:v", "2", os.path.join(trip, name)], check=True, timeout=120)
        app = self.start_app(args=[trip], home=home)
        self.assertEqual(app.wait_exit(60), 0, app.output())
        converted = sorted(name for _, _, names in os.walk(home) for name in names
                           if name in ("a.jpg", "b.jpg"))
        self.assertEqual(converted, ["a.jpg", "a.jpg", "b.jpg", "b.jpg"], "both pictures were converted")

    def test_the_installed_command_line_lists_the_built_in_presets(self):
        home = self.session.new_home()
        env = dict(self.session.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_RUNTIME_DIR=os.path.join(home, ".runtime"))
        listed = subprocess.run([os.environ["TAMBLE_EXECUTABLE"], "convert", "--list-presets"], env=env, cwd=home,
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        names = [line.split("\t")[2] for line in listed.stdout.splitlines()]
        # The saved presets first (here the fourteen built-in ones), then the format targets.
        self.assertEqual(names[:14], ["Email Photos", "Web Image", "HEIC to JPEG", "RAW to JPEG", "Shrink PDF",
                                      "To PNG", "Combine into PDF", "Screenshots", "Send Video", "Web Video",
                                      "Remux to MP4", "Extract Audio", "Share Audio", "Video to GIF"])
        self.assertIn("GIF", names[14:])


if __name__ == "__main__":
    main()
