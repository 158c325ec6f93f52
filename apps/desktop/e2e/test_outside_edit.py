"""The program without a window, after another program (a text editor, a sync tool) rewrote "remotes.json"
while it ran: a remote's key that switches to the next profile is refused at first, as the switch was made
on the library the program held, and the program takes the edited file over by itself; the next press
switches, and the edit stays in the file. Its `status` says when the file does not read."""

import json
import os
import time
import unittest

import zx_e2e as e2e

BUTTONS = [e2e.button("btn-t", "t", action={"kind": "cycle_profile"})]


class OutsideEdit(unittest.TestCase):
    def setUp(self):
        self.desktop = e2e.Desktop(e2e.receiver_library(BUTTONS, profile_count=2)).start()
        self.addCleanup(self.desktop.close)
        self.assertTrue(self.desktop.wait_online(), "the program did not come online")
        self.assertTrue(self.desktop.daemon.wait_session(), "the USB receiver client never connected")
        time.sleep(0.5)  # the descriptor and "ready" are handled
        self.remotes = os.path.join(self.desktop.config_dir, "remotes.json")

    def stored(self):
        with open(self.remotes, encoding="utf-8") as f:
            library = json.load(f)
        remote = library["remotes"][0]
        return remote["name"], remote["active_profile_id"]

    def edit_by_hand(self, edit):
        with open(self.remotes, encoding="utf-8") as f:
            library = json.load(f)
        edit(library)
        with open(self.remotes, "w", encoding="utf-8") as f:
            json.dump(library, f, ensure_ascii=False, indent=1)

    def toasts(self):
        return [n["message"] for n in self.desktop.notifications("toast")]

    def test_the_next_press_after_a_hand_edit_switches_and_keeps_the_edit(self):
        self.edit_by_hand(lambda library: library["remotes"][0].update(name="手改的名字"))
        self.desktop.daemon.tap("t")
        # The first press was made on the library the program held: refused, the file as it was edited.
        refusal = e2e.wait_for(lambda: next((t for t in self.toasts() if "切换配置方案失败" in t), None))
        self.assertIsNotNone(refusal, "the switch made on the old library was not refused")
        self.assertNotIn("请刷新", refusal)
        self.assertEqual(self.stored(), ("手改的名字", "e2e-profile"))
        time.sleep(1.0)  # the program takes the file over right after the refusal

        self.desktop.daemon.tap("t")
        switched = e2e.wait_for(lambda: self.stored()[1] == "e2e-profile-2")
        self.assertTrue(switched, "the press after the take-over did not switch: %s, %s"
                        % (self.stored(), self.toasts()))
        self.assertEqual(self.stored(), ("手改的名字", "e2e-profile-2"))
        self.assertTrue(e2e.wait_for(lambda: any(t == "已切换配置方案：e2e 2" for t in self.toasts())), self.toasts())

    def test_status_names_the_read_error_of_a_file_that_no_longer_reads(self):
        status = self.desktop.status()
        self.assertEqual(status.get("mode"), "online")
        self.assertNotIn("library_error", status)
        with open(self.remotes, "r+", encoding="utf-8") as f:
            f.truncate(28)
        status = self.desktop.status()
        self.assertEqual((status.get("mode"), status.get("ok"), status.get("remotes")), ("online", True, 1))
        self.assertTrue(status.get("library_error", "").startswith("读取现有配置文件失败"), status)


if __name__ == "__main__":
    unittest.main()
