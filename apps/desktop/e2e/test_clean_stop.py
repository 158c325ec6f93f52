"""SIGTERM and SIGINT at any moment after the program came online: status 0, key blocking removed."""

import signal
import time
import unittest

import zx_e2e as e2e

BUTTONS = [e2e.button("btn-a", "a", action=e2e.shortcut("a"))]


class CleanStop(unittest.TestCase):
    def stop_after(self, delay_s, sig=signal.SIGTERM):
        desktop = e2e.Desktop(e2e.receiver_library(BUTTONS), helper=False)
        desktop.start(as_background_job=sig == signal.SIGINT)
        try:
            self.assertTrue(desktop.wait_online(), "the program did not come online")
            time.sleep(delay_s)
            status = desktop.terminate(sig)
            self.assertEqual(status, 0, desktop.output())
            calls = desktop.hidutil_calls()
            self.assertTrue(e2e.key_blocking_applied(calls), calls)
            self.assertTrue(e2e.key_blocking_removed(calls), calls)
        finally:
            desktop.close()

    def test_sigterm_after_coming_online(self):
        for delay_s in (0.2, 1.0, 5.0):
            with self.subTest(delay_s=delay_s):
                self.stop_after(delay_s)

    def test_sigint_of_a_background_job(self):
        # A non-interactive shell starts background jobs with SIGINT ignored; the program quits anyway.
        self.stop_after(0.5, signal.SIGINT)


if __name__ == "__main__":
    unittest.main()
