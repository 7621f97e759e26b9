"""The keyboard's focus on a laptop's screen, in English and in German: over the queue, in the
history and back, the focused control stands on the screen with its ring drawn. (A session of its
own: this process reads one session's accessibility tree.)"""

from tamble_e2e import Session, SessionTestCase, main, wait_for
from test_keyboard_focus import MAIN_TITLE, MOTIONS, FocusChecks, describe, extents, focus_now, inside, within


class LaptopScreen(FocusChecks, SessionTestCase):
    """The main window on a laptop's screen, in English and in German, as a keyboard user sees it."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session(1366, 768)
        cls.session.start()

    def test_the_focus_ring_shows_over_the_queue_and_in_the_history_in_english_and_german(self):
        """After a run, Tab goes into the list, Ctrl+Y opens the history and Escape closes it: each
        time the focused control stands on the screen with its ring drawn (screenshots are kept)."""
        for language, done, (motion, env) in ((language, done, motion) for language, done in (("en", "Done"), ("de", "Fertig"))
                                              for motion in MOTIONS):
            with self.subTest(language=language, motion=motion):
                app = self.start_app(defaults={"tamble.uiLanguage": language}, env=env)
                window, _, _ = self.pasted(app)
                app.key("Return")
                app.find(name=done, role="push button", within=window)
                listed = app.find(role="list", name=MAIN_TITLE, within=window)

                def ringed_on_screen(node, shot):
                    # The ring fades in with what it stands on.
                    wait_for(lambda: self.shows_ring(app, node), 10, "the ring on %s" % describe(node))
                    path = self.session.screenshot("keyboard-focus-%s-%s-%s" % (language, motion.replace(" ", "-"), shot))
                    box = extents(node)
                    self.assertTrue(inside(box, extents(window)) and inside(box, (0, 0, 1366, 768)),
                                    "%s: %s (%s)" % (shot, describe(node), path))
                    self.assertTrue(self.shows_ring(app, node), "%s: no ring on %s (%s)" % (shot, describe(node), path))

                held = self.tab_until(app, window, lambda node: within(node, listed))
                app.key("Down")
                held = wait_for(lambda: (lambda n: n if within(n, listed) and n != held else None)(
                    focus_now(window)), 10, "the focus on the list's first file")
                ringed_on_screen(held, "queue")

                app.key("ctrl+y")
                moved = wait_for(lambda: (lambda n: n if not within(n, listed) else None)(focus_now(window)), 10,
                                 "the focus into the history")
                ringed_on_screen(moved, "history")

                app.key("Escape")
                back = wait_for(lambda: (lambda n: n if within(n, listed) else None)(focus_now(window)), 10,
                                "the focus back in the list")
                self.assertEqual((back.getRoleName(), back.name), (held.getRoleName(), held.name))
                ringed_on_screen(back, "queue-again")
                app.kill()



if __name__ == "__main__":
    main()
