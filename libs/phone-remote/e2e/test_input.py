"""Phone input through the real server and its worker to the recording hosts: a shortcut's key sequence,
a voice session with its conversion, and a flood of pointer motion that must not hold up pings."""

import base64
import time
import unittest

from phone_e2e import RawClient, TOKEN, TestServer, wait_for


class InputTest(unittest.TestCase):
    def setUp(self):
        self.server = TestServer({"token": TOKEN})
        self.client = RawClient.upgraded(self.server.port)
        self.client.pair()

    def tearDown(self):
        self.client.close()
        self.server.close()

    def test_shortcut_presses_modifier_taps_key_and_releases(self):
        self.client.send_json({"v": 2, "type": "shortcut", "id": "s1", "data": {"keys": ["cmd", "Cmd", "c"]}})
        self.assertEqual(self.client.message(), {"v": 2, "type": "ack", "id": "s1", "data": {"ok": True}})
        # The ack answers the request; the worker may still be pressing the keys.
        wait_for(lambda: len(self.server.host_calls("key_event")) >= 4)
        self.assertEqual(self.server.host_calls("key_event"), [
            ["key_event", "cmd", True, ["cmd"]],
            ["key_event", "c", True, ["cmd"]],
            ["key_event", "c", False, ["cmd"]],
            ["key_event", "cmd", False, []],
        ])

    def test_voice_session_converts_a_stereo_chunk(self):
        chunk = base64.b64encode(bytes(range(256)) * 15).decode()  # 3840 bytes
        for message in ({"type": "voice_down", "data": {"session": "v", "format": {"sample_rate": 48000, "channels": 2}}},
                        {"type": "audio_chunk", "data": {"session": "v", "bytes": chunk}},
                        {"type": "voice_up", "data": {"session": "v"}}):
            self.client.send_json(dict(message, v=2))
        self.assertTrue(wait_for(lambda: self.server.host_calls("end_voice")))
        calls = [c for c in self.server.host_calls() if c[0] in ("begin_voice", "push_voice_audio", "end_voice")]
        self.assertEqual([c[0] for c in calls], ["begin_voice", "push_voice_audio", "end_voice"])
        self.assertEqual(len(base64.b64decode(calls[1][1])), 640)

    def test_pointer_flood_does_not_delay_pings(self):
        move = {"v": 2, "type": "mouse_move", "data": {"dx": 1, "dy": 1}}
        for _ in range(3000):  # several times the queue
            self.client.send_json(move)
        started = time.monotonic()
        self.client.send_json({"v": 2, "type": "ping", "data": {"t": 7}})
        while True:
            reply = self.client.message(timeout_s=5)
            if reply["type"] == "pong":
                break
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertEqual(reply["data"], {"t": 7})
        self.assertTrue(wait_for(lambda: self.server.host_calls("move_pointer")))


if __name__ == "__main__":
    unittest.main()
