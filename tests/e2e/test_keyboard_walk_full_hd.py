"""The keyboard's walk on a full-HD screen in German: see test_keyboard_walk.py."""

from tamble_e2e import SessionTestCase, main
from test_keyboard_walk import KeyboardWalk


class FullHDWalk(KeyboardWalk, SessionTestCase):
    WIDTH, HEIGHT = 1920, 1080
    LANGUAGE = "de"
    WALKS = ((20240612, 200), (2049515064, 160))
    KEPT = ((2049515064, 160),
            (1727881215, 774),  # the drawer's Quality and File size by the arrows
            (622369319, 242),   # a row's menu open, Ctrl+Y, Back: the menu again over the row
            (504152575, 772),   # back from a comparison: the row below the list's foot
            (914290811, 601),   # a skipped group gone a step after its last row's Remove
            (1790731945, 425),  # the presets closed by Escape: the group's chip, clicked before, without its ring
            (675853980, 155),   # the chip clicked while a menu was open: the same
            (525527368, 300),   # Done after a run, the files pasted again: every one skipped
            (1692236375, 975),  # Return on a group's Remove: the group goes a step later
            (898757490, 254),   # the chip clicked through the open File menu: the click quit
            (768800846, 20),    # Paste from the menu bar over the open drawer: the focus back on the group's pinned header, moved out of view
            (11235813, 655))    # a file chooser closed: the toolkit's own record of its dialogs, not a setting


if __name__ == "__main__":
    main()
