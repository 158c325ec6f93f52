"""The panel editor's connection client (web/phone-editor/src/client) against the real server: a node
process runs the client from the program's page origin, pairs as the desktop editor, reads the
capabilities from the hello after the pairing ack, asks for the apps and stores panels; a wrong token
ends in "auth_failed" and "close". The client runs through vite-node from the web package's modules."""

import json
import os
import subprocess
import unittest

from phone_e2e import START_WINDOW_S, TOKEN, TestServer

WEB = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", "web"))
VITE_NODE = os.path.join(WEB, "node_modules", ".bin", "vite-node")
PROBE = os.path.join("phone-editor", "test", "client", "real_server_probe.ts")


def probe(address, mode="embed"):
    if not os.path.exists(VITE_NODE):
        raise AssertionError("missing %s: run scripts/setup (npm ci in web/)" % VITE_NODE)
    done = subprocess.run([VITE_NODE, PROBE, address, mode], cwd=WEB, capture_output=True, text=True,
                          timeout=START_WINDOW_S * 2)
    events = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
    return done.returncode, events, done.stderr


class WebClientTest(unittest.TestCase):
    def setUp(self):
        self.server = TestServer({"token": TOKEN, "apps": [{"id": "notes", "name": "Notes", "path": "/Applications/Notes.app"}]})

    def tearDown(self):
        self.server.close()

    def test_editor_client_pairs_reads_caps_and_stores_panels(self):
        code, events, stderr = probe("quobble://127.0.0.1:%d?token=%s" % (self.server.port, TOKEN))
        self.assertEqual(code, 0, stderr)
        self.assertEqual([e["event"] for e in events], ["ready", "list_apps", "modes_sync"], stderr)
        ready = events[0]
        self.assertEqual(ready["protocol"], 2)
        self.assertIn("mode_sync", ready["caps"])
        self.assertTrue(ready["hostname"])
        self.assertEqual(events[1]["data"], {"apps": [{"id": "notes", "name": "Notes"}]})
        self.assertEqual(events[2]["type"], "ack")
        saved = self.server.saved_config()
        self.assertEqual(saved["phone_modes"]["custom_modes"][0]["name"], "Probe")
        # The editor is no phone: it is neither remembered nor listed.
        self.assertEqual(saved.get("paired", []), [])
        self.assertNotIn(TOKEN, self.server.log())

    def test_wrong_token_ends_in_close(self):
        code, events, stderr = probe("127.0.0.1:%d ffffffffffffffff" % self.server.port, "phone")
        self.assertEqual(code, 0, stderr)
        self.assertEqual([e["event"] for e in events], ["auth_failed", "close"], stderr)
        self.assertEqual(events[0]["data"], {"code": "AUTH_FAILED", "msg": "配对码错误"})


if __name__ == "__main__":
    unittest.main()
