"""The command line resamples photos with libvips' vector code, whose compiles and frees of run-time
code go through the program's lock. Where libvips' calls do not reach the program's definitions
(liborc loaded ahead of it), the program turns the vector code off at start and converts all the same."""

import os
import shutil
import subprocess
import tempfile
import unittest

from tamble_e2e import DEFAULT_TIMEOUT, executable, main

FALLBACK = "vector paths off"


class ImageVectorCodeTest(unittest.TestCase):

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tamble-vector-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def convert(self, name, extra_env):
        """Converts a new photo in a home and folder of its own; the run, and the files it made."""
        home = os.path.join(self.root, name, "home")
        folder = os.path.join(self.root, name, "photos")
        os.makedirs(os.path.join(home, ".config", "larkmoor"))
        os.makedirs(folder)
        with open(os.path.join(home, ".config", "larkmoor", "tamble.conf"), "w", encoding="utf-8") as conf:
            conf.write("[General]\ntamble.onboardingCompleted=true\nlarkmoorkit.backendBaseURL=http://127.0.0.1:9\n")
        photo = os.path.join(folder, "photo.jpg")
        # Detail enough that the smaller photo is kept.
        subprocess.run(["convert", "-seed", "7", "-size", "2400x1600", "plasma:fractal", "-quality", "95", photo],
                       check=True, timeout=120)
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"), QT_QPA_PLATFORM="offscreen", **extra_env)
        environment.pop("VIPS_NOVECTOR", None)
        run = subprocess.run([executable(), "convert", "--preset", "Web Image", photo], env=environment,
                             capture_output=True, text=True, timeout=DEFAULT_TIMEOUT * 3)
        made = [os.path.join(where, entry) for where, _, entries in os.walk(folder) for entry in entries
                if os.path.join(where, entry) != photo]
        return run, made

    def assert_converted(self, run, made):
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(len(made), 1, (made, run.stderr))
        size = subprocess.run(["identify", "-format", "%w %h", made[0]], capture_output=True, text=True,
                              check=True, timeout=60).stdout.split()
        width, height = int(size[0]), int(size[1])
        self.assertLess(width, 2400, "the photo was resampled")
        self.assertAlmostEqual(width / height, 1.5, delta=0.01)

    def test_vector_code_stays_on_where_the_lock_is_reached(self):
        run, made = self.convert("locked", {})
        self.assert_converted(run, made)
        self.assertNotIn(FALLBACK, run.stderr)

    def test_vector_code_is_turned_off_where_liborc_comes_first(self):
        run, made = self.convert("preloaded", {"LD_PRELOAD": "liborc-0.4.so.0"})
        self.assert_converted(run, made)
        self.assertIn(FALLBACK, run.stderr)


if __name__ == "__main__":
    main()
