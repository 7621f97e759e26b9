"""The window loads FFmpeg (the media part) for a video run and lets it go once the run is over; the
next video loads it again and converts, in the same process."""

import os
import subprocess
import threading
import time

from tamble_e2e import SessionTestCase, main, wait_for
from test_main_window import named_starting, outputs_in, put_files_on_clipboard

MAIN_TITLE = "Tamble"
PART = "tamble-media.so"


def part_mapped(pid):
    with open("/proc/%d/maps" % pid) as maps:
        return PART in maps.read()


def motion_jpeg(path, seconds):
    """A small, loosely compressed movie with sound: its H.264 re-encode is smaller, so it is kept."""
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=%d" % seconds,
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=%d" % seconds,
                    "-c:v", "mjpeg", "-q:v", "2", "-c:a", "pcm_s16le", path], check=True, timeout=120)
    return path


def stream_types(path):
    probed = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path],
                            capture_output=True, text=True, timeout=60)
    return sorted(probed.stdout.split())


class MediaPartTest(SessionTestCase):

    def convert(self, app, window, path):
        """Pastes the file, converts it, and says whether the part was loaded during the run."""
        put_files_on_clipboard(self.session, [path])
        app.focus(MAIN_TITLE)
        app.key("ctrl+v")
        convert = wait_for(lambda: named_starting(app, "Convert 1 File", "push button"), what="Convert")
        seen = threading.Event()
        done = threading.Event()

        def watch():
            while not done.is_set() and not seen.is_set():
                if part_mapped(app.pid):
                    seen.set()
                time.sleep(0.02)

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        app.press(convert)
        app.find(name="Done", role="push button", within=window, timeout=300)
        done.set()
        watcher.join(10)
        return seen.is_set()

    def test_the_media_part_goes_after_a_run_and_the_next_video_loads_it_again(self):
        movies = os.path.join(self.session.root, "Movies")
        os.makedirs(movies, exist_ok=True)
        first = motion_jpeg(os.path.join(movies, "first.mov"), 4)
        second = motion_jpeg(os.path.join(movies, "second.mov"), 2)

        app = self.start_app(cwd=movies)
        window = app.window(MAIN_TITLE)
        self.assertFalse(part_mapped(app.pid), "an idle window has no FFmpeg")

        self.assertTrue(self.convert(app, window, first), "the run loads the media part")
        wait_for(lambda: not part_mapped(app.pid), 60, "the media part to go after the run")
        app.press(app.find(name="Done", role="push button", within=window))
        app.absent(name="Done", role="push button", within=window)

        self.assertTrue(self.convert(app, window, second), "the next run loads the media part again")
        app.screenshot("media-part-second-run")
        wait_for(lambda: len(outputs_in(movies)) == 2, 60, "both outputs")
        for output in outputs_in(movies):
            self.assertEqual(stream_types(os.path.join(movies, "Tamble", output)), ["audio", "video"], output)
        wait_for(lambda: not part_mapped(app.pid), 60, "the media part to go after the second run")


if __name__ == "__main__":
    main()
