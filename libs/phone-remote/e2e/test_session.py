"""Sessions through real WebSocket clients: pairing by token, what an unpaired phone learns, keep-alive,
the pairing deadline, the session cap, disconnecting everyone and stopping."""

import asyncio
import json
import os
import stat
import time
import unittest

import websockets

from phone_e2e import TOKEN, RawClient, TestServer, wait_for


def run(coroutine):
    return asyncio.run(coroutine)


async def receive_json(ws, timeout_s=15):
    return json.loads(await asyncio.wait_for(ws.recv(), timeout_s))


class SessionTest(unittest.TestCase):
    def setUp(self):
        self.server = TestServer({"token": TOKEN, "apps": [{"id": "notes", "name": "Notes", "path": "/Applications/Notes.app"}]})
        self.url = "ws://127.0.0.1:%d" % self.server.port

    def tearDown(self):
        self.server.close()

    def test_ping_and_unpaired_requests(self):
        async def case():
            async with websockets.connect(self.url) as ws:
                hello = await receive_json(ws)
                self.assertEqual(hello["data"], {"auth_required": True, "protocol": 2, "server_app": "zentravox"})
                await ws.send(json.dumps({"v": 2, "type": "ping", "data": {"t": 123}}))
                self.assertEqual(await ws.recv(), '{"data":{"t":123},"type":"pong","v":2}')
                await ws.send(json.dumps({"v": 2, "type": "list_apps", "id": "a1"}))
                self.assertEqual(await receive_json(ws),
                                 {"v": 2, "type": "error", "id": "a1", "data": {"code": "AUTH_FAILED", "msg": "请先配对"}})
                await ws.send(json.dumps({"v": 2, "type": "ping"}))
                self.assertEqual(await ws.recv(), '{"data":{},"type":"pong","v":2}')
        run(case())
        # Before pairing nothing but the pairing hello's fields went out: the host was not asked about itself.
        self.assertEqual(self.server.host_calls("list_user_shortcuts"), [])

    def test_wrong_token_is_refused_after_a_delay(self):
        client = RawClient.upgraded(self.server.port)
        client.message()
        client.send_json({"v": 2, "type": "client_hello", "id": "h", "data": {"token": "ffffffffffffffff", "client": "ios"}})
        started = time.monotonic()
        reply = client.message()
        self.assertGreaterEqual(time.monotonic() - started, 0.35)
        self.assertEqual(reply["data"], {"code": "AUTH_FAILED", "msg": "配对码错误"})
        header, opcode, payload = client.raw_frame()
        self.assertEqual(header + payload, b"\x88\x00")
        self.assertTrue(client.is_closed())
        self.assertIn("配对码错误，断开 127.0.0.1:", self.server.log())
        self.assertNotIn("ffffffffffffffff", self.server.log())
        self.assertNotIn(TOKEN, self.server.log())
        self.assertEqual(self.server.saved_config() if os.path.exists(self.server.config_path) else {}, {"token": TOKEN, "apps": [{"id": "notes", "name": "Notes", "path": "/Applications/Notes.app"}]})

    def test_pairing_gives_the_full_hello_and_remembers_the_phone(self):
        async def case():
            async with websockets.connect(self.url) as ws:
                await receive_json(ws)
                await ws.send(json.dumps({"v": 2, "type": "client_hello", "id": "h",
                                          "data": {"token": TOKEN, "client": "IOS ", "features": ["modes_import", 3]}}))
                ack = await receive_json(ws)
                hello_text = await asyncio.wait_for(ws.recv(), 15)
                await ws.send(json.dumps({"v": 2, "type": "list_apps", "id": "l"}))
                apps = await receive_json(ws)
                return ack, hello_text, apps
        ack, hello_text, apps = run(case())
        self.assertEqual(ack, {"v": 2, "type": "ack", "id": "h", "data": {"ok": True}})
        hello = json.loads(hello_text)
        self.assertEqual(hello_text, json.dumps(hello, sort_keys=True, separators=(",", ":"), ensure_ascii=False))
        self.assertEqual(hello["type"], "hello")
        self.assertEqual(hello["data"]["os"], "macos")
        self.assertFalse(hello["data"]["auth_required"])
        self.assertTrue(hello["data"]["hostname"])
        self.assertEqual(hello["data"]["apps"], [{"id": "notes", "name": "Notes"}])
        self.assertIn("copy", hello["data"]["common_actions"])
        self.assertIn("voice", hello["data"]["caps"])
        self.assertEqual(apps["data"], {"apps": [{"id": "notes", "name": "Notes"}]})
        saved = self.server.saved_config()
        self.assertEqual(saved["paired"][0]["client_kind"], "ios")
        self.assertEqual(saved["paired"][0]["label"], "iPhone / iPad")
        self.assertEqual(stat.S_IMODE(os.stat(self.server.config_path).st_mode), 0o600)

    def test_apps_changed_reaches_paired_phones_only(self):
        paired = RawClient.upgraded(self.server.port)
        paired.pair()
        unpaired = RawClient.upgraded(self.server.port)
        unpaired.message()
        self.server.command("apps_changed")
        event = paired.message()
        self.assertEqual(event["data"]["name"], "apps_changed")
        self.assertEqual(event["data"]["apps"], [{"id": "notes", "name": "Notes"}])
        unpaired.send_json({"v": 2, "type": "ping", "data": {"t": 1}})
        self.assertEqual(unpaired.message()["type"], "pong")  # nothing came before the pong

    def test_silence_before_pairing_ends_in_a_timeout(self):
        client = RawClient.upgraded(self.server.port)
        client.message()
        started = time.monotonic()
        reply = client.message(timeout_s=30)
        self.assertEqual(reply["data"], {"code": "AUTH_FAILED", "msg": "配对超时"})
        self.assertNotIn("id", reply)
        self.assertGreater(time.monotonic() - started, 8)
        self.assertTrue(client.is_closed())

    def test_quiet_paired_phone_is_pinged_then_dropped(self):
        client = RawClient.upgraded(self.server.port)
        client.pair()
        started = time.monotonic()
        header, opcode, payload = client.raw_frame(timeout_s=45)
        self.assertEqual((opcode, payload), (9, b"hb"))
        self.assertGreater(time.monotonic() - started, 22)
        pinged = time.monotonic()
        self.assertTrue(client.is_closed(timeout_s=30))
        self.assertGreater(time.monotonic() - pinged, 8)
        self.assertIn("心跳超时", self.server.log())

    def test_fifth_session_is_busy(self):
        clients = [RawClient.upgraded(self.server.port) for _ in range(4)]
        for c in clients:
            c.message()
        fifth = RawClient.upgraded(self.server.port)
        self.assertEqual(fifth.message()["data"], {"code": "SERVER_BUSY", "msg": "连接数已满"})
        self.assertTrue(fifth.is_closed())

    def test_disconnect_all_and_stop(self):
        a = RawClient.upgraded(self.server.port)
        a.pair()
        b = RawClient.upgraded(self.server.port)
        b.message()
        self.server.command("disconnect_all")
        started = time.monotonic()
        self.assertTrue(a.is_closed(timeout_s=10))
        self.assertTrue(b.is_closed(timeout_s=10))
        self.assertLess(time.monotonic() - started, 3)
        c = RawClient.upgraded(self.server.port)
        c.pair()
        self.server.command("stop")
        closing = c.message()
        self.assertEqual(closing["data"], {"name": "server_closing"})
        self.assertTrue(c.is_closed())
        self.assertTrue(wait_for(lambda: "服务已停止" in self.server.log()))
        self.assertEqual(self.server.terminate(), 0)


if __name__ == "__main__":
    unittest.main()
