"""The direct Bluetooth LE host's collector runs beside the program: started by setup, idle without a
dongle, the dongle commands answer through the control channel, and a quit joins it."""

import glob
import os
import unittest

import zx_e2e as e2e

BUTTONS = [e2e.button("btn-a", "a", action=e2e.shortcut("a"))]


def thread_names(pid):
    names = []
    for comm in glob.glob("/proc/%d/task/*/comm" % pid):
        try:
            with open(comm, encoding="utf-8") as source:
                names.append(source.read().strip())
        except OSError:
            pass
    return names


class BleDongle(unittest.TestCase):
    def test_collector_runs_idle_and_is_joined_at_quit(self):
        desktop = e2e.Desktop(e2e.receiver_library(BUTTONS), helper=False)
        desktop.start()
        try:
            self.assertTrue(desktop.wait_online(), "the program did not come online")
            names = e2e.wait_for(lambda: (lambda n: n if "zentravox-ble-d" in n else None)(
                thread_names(desktop.process.pid)))
            self.assertIsNotNone(names, thread_names(desktop.process.pid))
            # No dongle on this machine: nothing was opened, so no HCI reader runs.
            self.assertNotIn("zentravox-hci-e", thread_names(desktop.process.pid))
            self.assertEqual(desktop.terminate(), 0, desktop.output())
        finally:
            desktop.close()


if __name__ == "__main__":
    unittest.main()
