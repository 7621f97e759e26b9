"""The first start: the onboarding walks to the main window, and the next start skips it."""

import os

from tamble_e2e import DEFAULTS_FILE, SessionTestCase, main, wait_for


class OnboardingTest(SessionTestCase):

    def test_first_start_walks_through_onboarding_and_the_next_start_opens_the_main_window(self):
        app = self.start_app(onboarded=False)

        # Continue through every step, then Get Started.
        def step():
            finish = app.find_all(name="Get Started", role="push button")
            if finish:
                app.press(finish[0])
                return True
            for button in app.find_all(name="Continue", role="push button"):
                app.press(button)
            return False
        wait_for(step, 90, "the onboarding's last step", interval=0.5)

        app.window("Tamble")
        app.absent(name="Get Started", role="push button")
        defaults = os.path.join(app.home, ".config", DEFAULTS_FILE)
        wait_for(lambda: "tamble.onboardingCompleted=true" in read(defaults),
                 what="onboarding marked completed in the user defaults")
        app.focus("Tamble")
        app.key("ctrl+q")
        self.assertEqual(app.wait_exit(), 0)
        app.kill()

        again = self.session.start_app(home=app.home)
        again.window("Tamble")
        self.assertEqual(again.find_all(name="Continue", role="push button"), [])


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


if __name__ == "__main__":
    main()
