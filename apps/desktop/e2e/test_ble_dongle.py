"""The direct Bluetooth LE host's collector runs beside the program: started by setup, idle without a
dongle, and a quit joins it. With the simulated dongle, the remote the configuration names is connected
from its bond by the collector itself and its key reaches the engine."""

import glob
import json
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

    def test_a_bonded_remote_on_the_simulated_dongle_connects_and_its_key_runs_its_action(self):
        library = {
            "version": 2,
            "remotes": [{
                "id": "ble-remote",
                "name": "ble",
                "connections": [{"transport": "bluetooth", "vendor": 0x248A, "product": 0x0001,
                                 "units": [e2e.SIM_BLE_REMOTE.lower()]}],
                "active_profile_id": "p",
                "profiles": [{"id": "p", "name": "p", "buttons": [
                    {"id": "mute", "name": "mute", "trigger": "hid:12:233", "action": e2e.shortcut("a")}]}],
            }],
            "active": "ble-remote",
            "settings": {},
        }
        desktop = e2e.Desktop(library, helper=False, ble_dongle=True)
        # The remote was paired before (no keys kept, no layout cached): the collector reconnects by itself.
        bonds = os.path.join(desktop.config_dir, "ble-bonds.json")
        with open(bonds, "w", encoding="utf-8") as out:
            json.dump({"bonds": {e2e.SIM_BLE_REMOTE: {
                "address": e2e.SIM_BLE_REMOTE, "address_type": "random", "name": "Remote", "vendor": 0x248A,
                "product": 0x0001, "ltk_hex": "", "ediv": 0, "rand_hex": "", "last_used_ms": 0}}}, out)
        os.chmod(bonds, 0o600)
        desktop.start()
        try:
            self.assertTrue(desktop.wait_online(), "the program did not come online")
            log_path = os.path.join(desktop.config_dir, "logs", "ble-direct.log")

            def ble_log():
                try:
                    with open(log_path, encoding="utf-8") as log:
                        return log.read()
                except OSError:
                    return ""
            self.assertIsNotNone(e2e.wait_for(lambda: "a" in desktop.keys(), timeout_s=60.0),
                                 desktop.output() + ble_log())
            lines = ble_log()
            self.assertIn("connected %s" % e2e.SIM_BLE_REMOTE, lines)
            self.assertIn("auto-reconnect", lines)
            self.assertEqual(desktop.terminate(), 0, desktop.output())
        finally:
            desktop.close()


if __name__ == "__main__":
    unittest.main()
