"""The window's first frame comes before what it does not show: the saved presets and the history (Qt SQL
and SQLite), the image libraries, FFmpeg and the control style (its module, its helpers and their plug-ins)
load after it, when first used."""

import os

from tamble_e2e import SessionTestCase, main

# Loaded on first use, never for the empty window's first frame.
LATER = ("libQt6Sql.so", "libsqlite3.so", "libgobject-2.0.so", "libgmodule-2.0.so", "libvips.so", "tamble-media.so",
         "libQt6QuickControls2.so", "libQt6QuickControls2Impl.so", "libqtquickcontrols2basicstyleplugin.so",
         "libqtquickcontrols2implplugin.so")


def mapped_libraries(maps):
    return {os.path.basename(fields[-1]) for fields in (line.split() for line in maps.splitlines())
            if len(fields) > 5 and fields[-1].startswith("/")}


def names_starting(libraries, prefixes):
    return sorted(name for name in libraries if name.startswith(prefixes))


class StartTest(SessionTestCase):

    def test_the_first_frame_maps_neither_the_store_nor_the_image_libraries_nor_ffmpeg_nor_the_style(self):
        maps = os.path.join(self.session.root, "first-frame.maps")
        # The spy copies the memory map at the first buffer swap and ends the program there.
        app = self.start_app(env={"LD_PRELOAD": os.environ["TAMBLE_FIRST_FRAME_SPY"],
                                  "TAMBLE_FIRST_FRAME_MAPS": maps})
        self.assertEqual(app.wait_exit(60), 0, app.output())
        with open(maps) as file:
            libraries = mapped_libraries(file.read())
        # The map is the window's own, taken as it drew.
        self.assertIn("tamble-window.so", libraries)
        self.assertTrue(names_starting(libraries, ("libQt6Quick.so",)), libraries)
        self.assertEqual(names_starting(libraries, LATER), [])


if __name__ == "__main__":
    main()
