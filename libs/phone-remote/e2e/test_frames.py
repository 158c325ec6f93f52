"""Client frames at and past the limits, sent as raw bytes over a websocket-client connection: each bad
frame ends only its own connection; the server keeps serving the others."""

import json
import unittest

import websocket

from phone_e2e import TOKEN, TestServer, frame


class FramesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()
        cls.url = "ws://127.0.0.1:%d" % cls.server.port

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def connect(self):
        ws = websocket.create_connection(self.url, timeout=15)
        json.loads(ws.recv())  # the pairing hello
        return ws

    def ping_pong(self, ws, t):
        ws.sock.sendall(frame(1, json.dumps({"type": "ping", "data": {"t": t}}).encode()))
        return json.loads(ws.recv())

    def assert_ended(self, ws):
        """The server ends the connection: a close frame or the end of the stream, never a time-out."""
        ws.settimeout(15)
        try:
            while True:
                opcode, _ = ws.recv_data(control_frame=True)
                if opcode == websocket.ABNF.OPCODE_CLOSE:
                    return
        except websocket.WebSocketTimeoutException:
            self.fail("the connection stayed open")
        except (websocket.WebSocketConnectionClosedException, ConnectionError, OSError):
            return

    def test_largest_short_form_frame_passes(self):
        ws = self.connect()
        message = json.dumps({"type": "ping", "data": {"t": "x" * 100}})
        padded = message[:-1] + " " * (65535 - len(message)) + "}"
        ws.sock.sendall(frame(1, padded.encode(), length_form=16))
        self.assertEqual(json.loads(ws.recv())["data"], {"t": "x" * 100})
        # The same bytes unmasked are accepted as well.
        ws.sock.sendall(frame(1, b'{"type":"ping","data":{"t":2}}', mask=False))
        self.assertEqual(json.loads(ws.recv())["data"], {"t": 2})
        ws.close()

    def test_bad_frames_end_their_connection_only(self):
        other = self.connect()
        bad = {
            "64-bit length of 524289": frame(1, b"", length_form=64)[:2] + (524289).to_bytes(8, "big"),
            "fragments past the message limit": frame(1, b"a" * 300000, fin=False) + frame(0, b"a" * 300000),
            "126-byte ping": frame(9, b"p" * 126),
            "fragmented ping": frame(9, b"p", fin=False),
            "invalid UTF-8 text": frame(1, b'{"type":"ping","x":"\xff"}'),
            "opcode 3": frame(3, b"x"),
            "stray continuation": frame(0, b"x"),
            "not JSON deep": None,
        }
        for name, data in bad.items():
            if data is None:
                continue
            with self.subTest(name):
                ws = self.connect()
                try:
                    ws.sock.sendall(data)
                except OSError:
                    pass
                self.assert_ended(ws)
        self.assertEqual(self.ping_pong(other, 7)["data"], {"t": 7})
        other.close()

    def test_ping_between_fragments_is_answered(self):
        ws = self.connect()
        text = json.dumps({"type": "ping", "data": {"t": 9}}).encode()
        ws.sock.sendall(frame(1, text[:5], fin=False) + frame(9, b"mid") + frame(0, text[5:]))
        opcode, payload = ws.recv_data(control_frame=True)
        self.assertEqual((opcode, payload), (websocket.ABNF.OPCODE_PONG, b"mid"))
        self.assertEqual(json.loads(ws.recv())["data"], {"t": 9})
        ws.close()

    def test_bad_text_is_answered_not_fatal(self):
        ws = self.connect()
        cases = [(b"not json", "消息必须是 JSON 对象"), (b"[" * 200 + b"]" * 200, "消息必须是 JSON 对象"),
                 (b'{"type":5,"id":"i"}', "缺少消息 type")]
        for data, msg in cases:
            ws.sock.sendall(frame(1, data))
            self.assertEqual(json.loads(ws.recv())["data"], {"code": "BAD_REQUEST", "msg": msg})
        ws.sock.sendall(frame(2, b"\xff\xfe"))  # binary messages are ignored
        ws.sock.sendall(frame(1, json.dumps({"type": "client_hello", "id": "h", "data": {"token": TOKEN, "client": "desktop"}}).encode()))
        self.assertEqual(json.loads(ws.recv())["type"], "ack")
        ws.sock.sendall(frame(1, b'{"type":"modes_sync","id":"m","data":{"v":1,"v":2}}'))
        json.loads(ws.recv())  # the full hello
        self.assertEqual(json.loads(ws.recv())["data"], {"code": "BAD_REQUEST", "msg": "modes_sync.data 格式错误"})
        self.assertEqual(self.ping_pong(ws, 1)["data"], {"t": 1})
        ws.close()


if __name__ == "__main__":
    unittest.main()
