"""zentravox-cli and an editor that takes no lock, saving remotes.json while the client writes it.

The built client runs as a user runs it, on a library holding several megabytes of photos; a separate
editor process puts its save in place while the client is writing its own new file (once the client's
temporary file is there), as a text editor or a sync tool may at any moment. The client must never write
over what the editor saved: it makes its change again on the editor's file, or, when the file keeps
changing, refuses and leaves it. No timing is asserted.

The program comes from the environment (ctest sets it): ZX_CLI_PROGRAM.
"""

import base64
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

CLI = os.environ.get("ZX_CLI_PROGRAM", "zentravox-cli")
EDITOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "outside_editor.py")
PHOTO_BYTES = 3_000_000  # per remote, before base64
ROUNDS = 8
WINDOW_S = 120.0  # a sanitizer build on a loaded machine is slow; only a hang reaches this


def remote(index, photo):
    return {
        "id": f"r{index}",
        "name": f"遥控器 {index}",
        "connections": [{"transport": "USB", "vendor": 1046, "product": 1538}],
        "active_profile_id": f"p{index}",
        "profiles": [{
            "id": f"p{index}",
            "name": "默认方案",
            "image": photo,
            "buttons": [{"id": "btn-a", "name": "A", "trigger": "hid:7:4"}],
        }],
    }


def change(round_index):
    """A round's command and how to see its change in the library: switching remotes, or setting a key."""
    if round_index % 2:
        remote_id = f"r{round_index % 4 // 2}"
        return ["remotes", "use", remote_id], lambda library: library["active"] == remote_id
    action = {"kind": "shortcut", "keys": ["cmd", chr(ord("a") + round_index % 26)]}

    def has_action(library):
        active = next(r for r in library["remotes"] if r["id"] == library["active"])
        return active["profiles"][0]["buttons"][0].get("action") == action
    return ["keys", "set", "A", "--action", json.dumps(action)], has_action


class OutsideEditorTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zx-cli-editor-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.config = os.path.join(self.root, "config")
        os.makedirs(self.config)
        self.remotes = os.path.join(self.config, "remotes.json")
        rng = random.Random(69)
        photos = ["data:image/jpeg;base64," + base64.b64encode(rng.randbytes(PHOTO_BYTES)).decode()
                  for _ in range(2)]
        library = {"version": 2, "remotes": [remote(0, photos[0]), remote(1, photos[1])], "active": "r0",
                   "settings": {"editor_mark": 0}}
        with open(self.remotes, "w", encoding="utf-8") as f:
            json.dump(library, f, ensure_ascii=False, indent=2)
        self.editor = subprocess.Popen([sys.executable, EDITOR, self.remotes], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop_editor)

    def stop_editor(self):
        self.editor.stdin.close()
        self.editor.wait(timeout=WINDOW_S)
        self.editor.stdout.close()

    def tell_editor(self, line):
        self.editor.stdin.write(line + "\n")
        self.editor.stdin.flush()

    def editor_says(self):
        return self.editor.stdout.readline().split()

    def stored(self):
        with open(self.remotes, encoding="utf-8") as f:
            return json.load(f)

    def write_while_the_editor_saves(self, args, mark, saves):
        """Runs the client while the editor puts up to `saves` saves in place, one during each write of the
        client's. Gives the client's exit status, its standard error and the marks the editor saved."""
        self.tell_editor(f"arm {mark} {saves}")
        self.assertEqual(self.editor_says(), ["armed"])
        run = subprocess.run([CLI, "--config-dir", self.config, *args], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=WINDOW_S)
        self.tell_editor("done")
        saved = []
        while (words := self.editor_says())[0] == "saved":
            saved.append(int(words[1]))
        self.assertEqual(words, ["done", str(len(saved))])
        return run.returncode, run.stderr, saved

    def test_an_editors_save_during_a_write_is_kept_and_the_change_made_on_it(self):
        mark = 1
        landed = 0
        for round_index in range(1, ROUNDS + 1):
            args, changed = change(round_index)
            before = self.stored()["settings"]["editor_mark"]
            status, err, saved = self.write_while_the_editor_saves(args, mark, 1)
            mark += len(saved)
            landed += len(saved)
            library = self.stored()
            self.assertEqual(status, 0, f"round {round_index}: {err}")
            self.assertEqual(library["settings"]["editor_mark"], saved[-1] if saved else before,
                             f"round {round_index}: the client wrote over the editor's save")
            self.assertTrue(changed(library), f"round {round_index}: the client's change is missing")
        # The editor looks for the client's write every millisecond while it lasts (tens of them).
        self.assertGreater(landed, 0, "no save ever landed during a write: the case tested nothing")

    def test_a_file_that_keeps_changing_is_left_to_the_editor(self):
        args, changed = change(2)
        status, err, saved = self.write_while_the_editor_saves(args, 1, 100)
        library = self.stored()
        self.assertTrue(saved, "no save landed during a write: the case tested nothing")
        self.assertEqual(library["settings"]["editor_mark"], saved[-1],
                         "the client wrote over the editor's save")
        if status == 4:
            self.assertIn("写入期间配置文件一再被其他程序修改", err)
            self.assertFalse(changed(library))
        else:
            # The editor missed one of the client's writes, which then went through on its last save.
            self.assertEqual(status, 0, err)
            self.assertTrue(changed(library))
        self.assertFalse([name for name in os.listdir(self.config) if ".tmp-" in name])


if __name__ == "__main__":
    unittest.main()
