"""The port choice: the preferred port held by another program moves the server to the next one; with
every candidate held the start fails with its message as the last error."""

import socket
import unittest

from phone_e2e import TOKEN, TestServer, wait_for


def hold(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Connections of earlier cases may linger in TIME_WAIT; a listener still holds the port against the server.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(1)
    return s


class PortsTest(unittest.TestCase):
    def test_held_preferred_port_moves_to_the_next(self):
        held = hold(8765)
        try:
            server = TestServer({"token": TOKEN, "preferred_port": 8765}, bind=None)
            try:
                self.assertEqual(server.port, 8766)
                self.assertTrue(server.status["running"])
                self.assertTrue(wait_for(lambda: "端口 8765 已被占用，改用 8766" in server.log()))
                self.assertIn(":8766?token=", server.status["pair_uri"])
            finally:
                server.close()
        finally:
            held.close()

    def test_every_candidate_held_fails_the_start(self):
        held = []
        try:
            for port in [9000] + list(range(8765, 8786)):
                held.append(hold(port))
            server = TestServer({"token": TOKEN, "preferred_port": 9000}, bind=None)
            try:
                self.assertFalse(server.status["running"])
                self.assertTrue(server.start_error.startswith("端口 9000 和 8765–8785 都被占用（8785: "))
                self.assertEqual(server.status["last_error"], server.start_error)
                self.assertEqual(server.status["port"], 9000)
            finally:
                server.close()
        finally:
            for s in held:
                s.close()


if __name__ == "__main__":
    unittest.main()
