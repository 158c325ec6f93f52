"""The phone remote in the real program: started at launch when switched on, a phone pairs over the LAN
server, its requests reach the Mac host, pairing is saved, and a clean exit tells the phone."""

import concurrent.futures
import json
import os
import signal
import stat
import time
import unittest

import zx_e2e as e2e


def write_phone_settings(desktop, settings):
    with open(os.path.join(desktop.config_dir, "phone-remote.json"), "w", encoding="utf-8") as out:
        json.dump(settings, out)


def read_phone_settings(desktop):
    with open(os.path.join(desktop.config_dir, "phone-remote.json"), encoding="utf-8") as f:
        return json.load(f)


def phone_log(desktop):
    for folder, _, files in os.walk(desktop.home):
        if "phone-remote.log" in files:
            with open(os.path.join(folder, "phone-remote.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
    return ""


# SIGTERM to exit while phones have stopped reading: well under the old 5.5 to 9.9 s (each such peer held
# the stop in a 5 s write), with room for a slow, loaded machine; the program ends in about 2 s.
QUIT_WINDOW_S = 4.5
STALLED_PEERS = 4  # as many as may hold a session at once


class PhoneRemote(unittest.TestCase):
    def start(self, settings):
        desktop = e2e.Desktop(helper=False)
        self.addCleanup(desktop.close)
        write_phone_settings(desktop, settings)
        desktop.start()
        self.assertTrue(desktop.wait_online(), "the program did not come online: " + desktop.output())
        return desktop

    def test_a_phone_pairs_at_launch_and_is_told_of_the_exit(self):
        port = e2e.free_port()
        desktop = self.start({"enabled": True, "token": e2e.PHONE_TOKEN, "preferred_port": port})
        self.assertTrue(e2e.wait_for(lambda: e2e.listening(port)), desktop.output())

        phone = e2e.Phone(port)
        self.addCleanup(phone.close)
        pairing_hello, ack, hello = phone.pair("android")
        self.assertEqual(pairing_hello["type"], "hello")
        self.assertTrue(pairing_hello["data"]["auth_required"])
        self.assertEqual(ack["type"], "ack")
        self.assertEqual(hello["type"], "hello")
        self.assertEqual(hello["data"]["os"], "macos")
        # The Linux stand-ins have no virtual microphone and no Shortcuts program.
        self.assertNotIn("voice", hello["data"]["caps"])
        self.assertNotIn("mac_shortcuts", hello["data"]["caps"])
        self.assertIn("clipboard", hello["data"]["caps"])

        answer = phone.request("clipboard_push", {"text": "hello"}, "c1")
        self.assertEqual(answer["type"], "error", answer)
        self.assertEqual(answer["data"]["code"], "INTERNAL")
        self.assertTrue(answer["data"]["msg"].startswith("写入剪贴板失败："), answer)

        settings_path = os.path.join(desktop.config_dir, "phone-remote.json")
        self.assertTrue(e2e.wait_for(
            lambda: any(p["client_kind"] == "android" for p in read_phone_settings(desktop)["paired"])))
        self.assertEqual(stat.S_IMODE(os.stat(settings_path).st_mode), 0o600)
        # The page learns of every change through the phone status event.
        self.assertTrue(e2e.wait_for(
            lambda: any(e.get("emit") == "zentravox://phone-status" for e in desktop.events())))

        self.assertEqual(desktop.terminate(signal.SIGTERM), 0, desktop.output())
        closing = phone.message()
        self.assertEqual(closing["type"], "event")
        self.assertEqual(closing["data"]["name"], "server_closing")
        self.assertTrue(phone.is_closed())

        log = phone_log(desktop)
        self.assertIn("服务已启动，端口 %d" % port, log)
        self.assertIn("服务已停止", log)
        self.assertNotIn(e2e.PHONE_TOKEN, log)

    def test_quitting_is_not_held_up_by_peers_that_stopped_reading(self):
        port = e2e.free_port()
        desktop = self.start({"enabled": True, "token": e2e.PHONE_TOKEN, "preferred_port": port})
        self.assertTrue(e2e.wait_for(lambda: e2e.listening(port)), desktop.output())
        # All at once, so that each is still stalled when the quit comes (a stalled write ends after 5 s).
        with concurrent.futures.ThreadPoolExecutor(STALLED_PEERS) as pool:
            peers = list(pool.map(lambda _: e2e.stalled_phone(port), range(STALLED_PEERS)))
        for peer in peers:
            self.addCleanup(peer.close)

        began = time.monotonic()
        status = desktop.terminate(signal.SIGTERM)
        elapsed = time.monotonic() - began
        self.assertEqual(status, 0, desktop.output())
        self.assertLess(elapsed, QUIT_WINDOW_S, "the quit waited on the stalled peers")
        self.assertIn("服务已停止", phone_log(desktop))

    def test_switched_off_nothing_listens(self):
        port = e2e.free_port()
        desktop = self.start({"enabled": False, "token": e2e.PHONE_TOKEN, "preferred_port": port})
        # Well after setup ended (the program is online), still nothing on the port.
        self.assertIsNotNone(desktop.status())
        self.assertFalse(e2e.listening(port))
        self.assertEqual(desktop.terminate(signal.SIGTERM), 0, desktop.output())


if __name__ == "__main__":
    unittest.main()
