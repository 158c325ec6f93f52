"""Chat focus in the real program: a chat application coming to the front (the stand-ins' scene file) gets
its message box focused without a click, the remote's page keys scroll its history with the mouse wheel
and press the page keys elsewhere, and settings imported from outside through zentravox-cli take effect.
Read back from the event log, the accessibility stand-in's actions and "chat-focus.log"."""

import json
import os
import unittest

import zx_e2e as e2e

CHAT = "com.tencent.xinWeChat"
CHAT_PID = 31
FINDER_PID = 20

BUTTONS = [
    e2e.button("btn-p", "p", action={"kind": "common", "target": "page_up"}),
    e2e.button("btn-q", "q", action={"kind": "common", "target": "page_down"}),
]

CHAT_FOCUS = {
    "enabled": True,
    "voice_auto_focus": True,
    "apps": {CHAT: {"name": "WeChat", "mode": "auto", "enabled": True, "page_scroll": True}},
}

TREES = {"applications": [
    {"name": "chat", "pid": CHAT_PID, "attrs": {"AXFocusedWindow": {"ref": "chat-window"}},
     "children": [{"name": "chat-window", "role": "AXWindow", "frame": [0, 0, 800, 1000], "children": [
         {"name": "composer", "role": "AXTextArea", "placeholder": "发消息", "frame": [10, 900, 700, 40],
          "settable": ["AXFocused"]}]}]},
    {"name": "finder", "pid": FINDER_PID, "attrs": {"AXFocusedWindow": {"ref": "finder-window"}},
     "children": [{"name": "finder-window", "role": "AXWindow", "frame": [0, 0, 600, 400]}]},
]}


def scene(front):
    return {
        "running": [{"pid": FINDER_PID, "bundle_id": "com.apple.finder", "name": "Finder"},
                    {"pid": CHAT_PID, "bundle_id": CHAT, "name": "WeChat"}],
        "front": front,
        "accessibility": TREES,
    }


class ChatFocus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = e2e.Desktop(e2e.receiver_library(BUTTONS))
        cls.desktop.write_config("chat-focus.json", CHAT_FOCUS)
        cls.desktop.set_scene(scene(FINDER_PID))
        # Natural scrolling off: a page up scrolls the content up with positive pixels.
        cls.desktop.write_tool("defaults", "echo 0\n")
        cls.desktop.start()
        if not cls.desktop.wait_online():
            cls.desktop.close()
            raise AssertionError("the program did not come online")
        if not cls.desktop.daemon.wait_session():
            cls.desktop.close()
            raise AssertionError("the USB receiver client never connected to the helper socket")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def log_has(self, text):
        return any(text in line for line in self.desktop.chat_focus_log())

    def press_and_wait(self, key, predicate):
        self.desktop.daemon.tap(key)
        return e2e.wait_for(predicate, timeout_s=30.0)

    def test_1_a_chat_application_coming_to_the_front_gets_its_message_box_focused(self):
        self.assertEqual(self.desktop.ax_actions(), [])  # nothing is touched while Finder is in front
        self.desktop.set_scene(scene(CHAT_PID))
        focused = e2e.wait_for(lambda: [a for a in self.desktop.ax_actions()
                                        if a["ax"] == "AXFocused=true" and a["element"] == "composer"],
                               timeout_s=30.0)
        self.assertTrue(focused, self.desktop.ax_actions())
        self.assertEqual(focused[0]["result"], 0)
        self.assertTrue(e2e.wait_for(lambda: self.log_has("result app=%s status=restored" % CHAT)),
                        self.desktop.chat_focus_log())
        self.assertTrue(self.log_has(" attempt app=%s learned=false" % CHAT), self.desktop.chat_focus_log())
        # Only the message box was focused: nothing else of the tree was set or pressed.
        self.assertEqual({a["element"] for a in self.desktop.ax_actions()}, {"composer"})

    def test_2_page_keys_scroll_the_chat_history(self):
        self.desktop.set_scene(scene(CHAT_PID))
        before = len(self.desktop.scrolls())
        keys_before = len(self.desktop.key_codes())
        up = self.press_and_wait("p", lambda: self.desktop.scrolls()[before:])
        self.assertTrue(up, "no scroll for page up")
        self.assertGreater(up[0]["pixels"], 0)
        # The wheel turns over the window (0..800 x 0..1000), not over the message box.
        self.assertTrue(0 <= up[0]["x"] <= 800 and 0 <= up[0]["y"] < 900, up[0])

        before = len(self.desktop.scrolls())
        down = self.press_and_wait("q", lambda: self.desktop.scrolls()[before:])
        self.assertTrue(down, "no scroll for page down")
        self.assertLess(down[0]["pixels"], 0)
        self.assertEqual(abs(down[0]["pixels"]), abs(up[0]["pixels"]))
        self.assertEqual(self.desktop.key_codes()[keys_before:], [])  # scrolled, no page key pressed
        self.assertTrue(self.log_has("scroll app=%s method=" % CHAT), self.desktop.chat_focus_log())

    def test_3_page_keys_press_the_page_key_in_other_applications(self):
        self.desktop.set_scene(scene(FINDER_PID))
        scrolls_before = len(self.desktop.scrolls())
        keys_before = len(self.desktop.key_codes())
        pressed = self.press_and_wait("p", lambda: self.desktop.key_codes()[keys_before:])
        self.assertEqual(pressed, [e2e.KEY_CODE_PAGE_UP])
        self.assertEqual(self.desktop.scrolls()[scrolls_before:], [])

    def test_4_settings_imported_from_outside_take_effect(self):
        backup = os.path.join(self.desktop.root, "backup.json")
        run = self.desktop.cli("config", "export-backup", "--out", backup)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(backup, encoding="utf-8") as source:
            content = json.load(source)
        content["chat_focus"]["apps"][CHAT]["page_scroll"] = False
        with open(backup, "w", encoding="utf-8") as out:
            json.dump(content, out, ensure_ascii=False)
        run = self.desktop.cli("config", "import-backup", "--file", backup, "--replace")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(os.path.join(self.desktop.config_dir, "chat-focus.json"), encoding="utf-8") as source:
            self.assertFalse(json.load(source)["apps"][CHAT].get("page_scroll", False))

        # The running program took the new settings: the chat application's page key is a key again.
        self.desktop.set_scene(scene(CHAT_PID))
        scrolls_before = len(self.desktop.scrolls())
        keys_before = len(self.desktop.key_codes())
        pressed = self.press_and_wait("p", lambda: self.desktop.key_codes()[keys_before:])
        self.assertEqual(pressed, [e2e.KEY_CODE_PAGE_UP])
        self.assertEqual(self.desktop.scrolls()[scrolls_before:], [])


if __name__ == "__main__":
    unittest.main()
