"""The phone panel editor against the real program: with the phone remote switched on, Chromium opens the
built editor in embed mode on the phone server's own origin, pairs as the desktop, opens the standard panel
and saves it; the server keeps the overlay in its settings file, and a fresh browser (empty storage) lists
the panel as edited again from the server's copy."""

import json
import os
import subprocess
import unittest

import zx_e2e as e2e

WEB = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", "web"))
PROBE = os.path.join(WEB, "phone-editor", "test", "desktop_editor_probe.mjs")
DIST = os.environ.get("ZX_WEB_DIST", "")


class PhoneEditor(unittest.TestCase):
    def test_saving_the_standard_panel_keeps_its_overlay(self):
        self.assertTrue(DIST and os.path.isdir(os.path.join(DIST, "phone-editor")),
                        "ZX_WEB_DIST must name the built web front end")
        port = e2e.free_port()
        desktop = e2e.Desktop(helper=False)
        self.addCleanup(desktop.close)
        settings_path = os.path.join(desktop.config_dir, "phone-remote.json")
        with open(settings_path, "w", encoding="utf-8") as out:
            json.dump({"enabled": True, "token": e2e.PHONE_TOKEN, "preferred_port": port}, out)
        desktop.start()
        self.assertTrue(desktop.wait_online(), desktop.output())
        self.assertTrue(e2e.wait_for(lambda: e2e.listening(port)), desktop.output())

        done = subprocess.run(["node", PROBE, str(port), e2e.PHONE_TOKEN, DIST], cwd=WEB, capture_output=True,
                              text=True, timeout=e2e.START_WINDOW_S * 3)
        steps = [json.loads(line)["event"] for line in done.stdout.splitlines() if line.startswith("{")]
        self.assertEqual(done.returncode, 0, done.stderr + desktop.output())
        self.assertEqual(steps, ["ready", "saved", "changed-again"], done.stderr)

        with open(settings_path, encoding="utf-8") as f:
            saved = json.load(f)
        overlay = saved["phone_modes"]["mode_overlays"]["standard"]
        self.assertEqual(overlay["grid"], 2)
        self.assertEqual(overlay["components"][0]["id"], "std_pad")
        # The editor pairs as the desktop: it is not kept as a paired phone.
        self.assertEqual(saved.get("paired", []), [])


if __name__ == "__main__":
    unittest.main()
