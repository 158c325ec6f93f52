"""SIGTERM and SIGINT at any moment after the program came online: status 0, key blocking removed, the
control channel's file gone."""

import json
import os
import signal
import socket
import time
import unittest

import zx_e2e as e2e

BUTTONS = [e2e.button("btn-a", "a", action=e2e.shortcut("a"))]


class CleanStop(unittest.TestCase):
    def stop_after(self, delay_s, sig=signal.SIGTERM, silent_control_client=False):
        desktop = e2e.Desktop(e2e.receiver_library(BUTTONS), helper=False)
        desktop.start(as_background_job=sig == signal.SIGINT)
        silent = None
        try:
            self.assertTrue(desktop.wait_online(), "the program did not come online")
            channel_file = os.path.join(desktop.config_dir, ".cli-channel.json")
            if silent_control_client:
                # Connects and says nothing: the channel's thread waits seconds for its line.
                with open(channel_file, encoding="utf-8") as f:
                    silent = socket.create_connection(("127.0.0.1", json.load(f)["port"]), timeout=10)
            time.sleep(delay_s)
            status = desktop.terminate(sig)
            self.assertEqual(status, 0, desktop.output())
            calls = desktop.hidutil_calls()
            self.assertTrue(e2e.key_blocking_applied(calls), calls)
            self.assertTrue(e2e.key_blocking_removed(calls), calls)
            self.assertFalse(os.path.exists(channel_file))
        finally:
            if silent is not None:
                silent.close()
            desktop.close()

    def test_sigterm_after_coming_online(self):
        for delay_s in (0.2, 1.0, 5.0):
            with self.subTest(delay_s=delay_s):
                self.stop_after(delay_s)

    def test_sigterm_while_the_control_channel_waits_for_a_line(self):
        self.stop_after(0.5, silent_control_client=True)

    def test_sigint_of_a_background_job(self):
        # A non-interactive shell starts background jobs with SIGINT ignored; the program quits anyway.
        self.stop_after(0.5, signal.SIGINT)


if __name__ == "__main__":
    unittest.main()
