"""A remote's presses through the helper socket into the real program: gestures, toasts, mouse-move
mode and nine-key entry, read back from the stand-ins' event log. Windows are generous; orders are exact."""

import time
import unittest

import zx_e2e as e2e

BUTTONS = [
    # single "a", long "b": an 80 ms or 150 ms press is a single press, a 700 ms hold the long one
    e2e.button("btn-a", "a", action=e2e.shortcut("a"), long_action=e2e.shortcut("b")),
    # single "c", double "d"
    e2e.button("btn-d", "d", action=e2e.shortcut("c"), double_action=e2e.shortcut("d")),
    # the next profile (an identical one): its toast
    e2e.button("btn-t", "t", action={"kind": "cycle_profile"}),
    e2e.button("btn-m", "m", action={"kind": "mouse_move"}),
    e2e.button("btn-n", "n", action={"kind": "nine_key"}),
] + [e2e.button("pad-" + key, key, role=key) for key in
     ("up", "down", "left", "right", "ok", "back", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0")]


class RemoteInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = e2e.Desktop(e2e.receiver_library(BUTTONS, profile_count=2)).start()
        if not cls.desktop.wait_online():
            cls.desktop.close()
            raise AssertionError("the program did not come online")
        if not cls.desktop.daemon.wait_session():
            cls.desktop.close()
            raise AssertionError("the USB receiver client never connected to the helper socket")
        time.sleep(0.5)  # the descriptor and "ready" are handled

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def setUp(self):
        self.before = len(self.desktop.keys())

    def new_keys(self, count, settle_s=1.0):
        """The letters posted since the case began, once `count` came and `settle_s` passed quietly."""
        e2e.wait_for(lambda: len(self.desktop.keys()) - self.before >= count)
        time.sleep(settle_s)  # anything more (a wrong long or double action) would show by now
        return self.desktop.keys()[self.before:]

    def test_1_short_presses_give_the_single_action_only(self):
        for hold_s in (0.08, 0.15):
            with self.subTest(hold_ms=int(hold_s * 1000)):
                self.before = len(self.desktop.keys())
                self.desktop.daemon.press("a", hold_s)
                self.assertEqual(self.new_keys(1), ["a"])

    def test_2_a_long_hold_gives_the_long_action(self):
        self.desktop.daemon.press("a", 0.7)
        self.assertEqual(self.new_keys(1), ["b"])

    def test_3_two_quick_presses_give_the_double_action(self):
        self.desktop.daemon.tap("d")
        time.sleep(0.08)
        self.desktop.daemon.tap("d")
        self.assertEqual(self.new_keys(1), ["d"])

    def test_4_a_toast_stays_about_two_and_a_half_seconds(self):
        shown_before = len(self.desktop.hud())
        self.desktop.daemon.tap("t")
        toast = e2e.wait_for(lambda: next((s for s in self.desktop.hud()[shown_before:]
                                           if s.get("kind") == "toast"), None))
        self.assertIsNotNone(toast, "no toast was shown")
        hidden = e2e.wait_for(lambda: next((s for s in self.desktop.hud()[shown_before:]
                                            if s.get("kind") == "hidden" and s["wall_ms"] > toast["wall_ms"]),
                                           None))
        self.assertIsNotNone(hidden, "the toast never closed")
        shown_ms = hidden["wall_ms"] - toast["wall_ms"]
        self.assertGreaterEqual(shown_ms, 2000)
        self.assertLess(shown_ms, 6000)

    def test_5_mouse_move_mode_moves_the_pointer(self):
        self.desktop.daemon.tap("m")
        self.assertIsNotNone(e2e.wait_for(lambda: any(s.get("kind") == "mouse_move" for s in self.desktop.hud())),
                             "mouse-move mode did not open")
        moves_before = len(self.desktop.pointer_moves())
        self.desktop.daemon.press("right", 1.0)
        time.sleep(0.3)
        moves = self.desktop.pointer_moves()[moves_before:]
        self.assertTrue(moves, "the pointer never moved")
        self.assertGreater(moves[-1]["x"] - moves[0]["x"], 50)
        self.desktop.daemon.tap("back")
        e2e.wait_for(lambda: self.desktop.hud()[-1].get("kind") == "hidden")

    def test_6_nine_key_pinyin_offers_the_words(self):
        self.desktop.daemon.tap("n")
        self.assertIsNotNone(e2e.wait_for(lambda: any(s.get("kind") == "nine_key" for s in self.desktop.hud())),
                             "nine-key entry did not open")
        for digit in "94664486":
            self.desktop.daemon.tap(digit)
            time.sleep(0.1)
        offered = e2e.wait_for(lambda: any(s.get("kind") == "nine_key" and "中国" in str(s)
                                           for s in self.desktop.hud()))
        self.assertTrue(offered, "中国 was not offered; last HUD: %s" % (self.desktop.hud()[-1:],))
        self.assertNotIn("无法加载九键词库", str(self.desktop.hud()[-1]))


if __name__ == "__main__":
    unittest.main()
