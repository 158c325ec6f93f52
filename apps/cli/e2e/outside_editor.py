"""An editor of remotes.json that takes no lock, saving as text editors and sync tools do: it writes its
whole new file beside the old one and renames it into place.

It saves while zentravox-cli is writing the same file. Driven over standard input, one request a line:
  "arm MARK COUNT"  prepares COUNT saves of the file as it is now, the library's settings holding
                    "editor_mark" MARK, MARK+1, ...; answers "armed". Then, each time a new temporary file
                    of a client's write ("remotes.json.tmp-...") appears beside remotes.json, it puts the next
                    save in place while that write is still going on and answers "saved M".
  "done"            stops waiting; answers "done N", N being the number of saves put in place.
Ends at the end of its input.

Usage: outside_editor.py REMOTES_JSON
"""

import json
import os
import select
import sys

POLL_S = 0.001


def prepare(path, marks):
    with open(path, encoding="utf-8") as f:
        library = json.load(f)
    saves = []
    for mark in marks:
        library.setdefault("settings", {})["editor_mark"] = mark
        save = f"{path}.editor-{mark}"
        with open(save, "w", encoding="utf-8") as f:
            json.dump(library, f, ensure_ascii=False, indent=2)
        saves.append((mark, save))
    return saves


def client_writes(folder, prefix):
    return {name for name in os.listdir(folder) if name.startswith(prefix)}


def run(path):
    folder = os.path.dirname(path)
    prefix = os.path.basename(path) + ".tmp-"
    while line := sys.stdin.readline():
        words = line.split()
        assert words[0] == "arm", line
        mark, count = int(words[1]), int(words[2])
        saves = prepare(path, range(mark, mark + count))
        seen = client_writes(folder, prefix)
        print("armed", flush=True)
        placed = 0
        while True:
            if select.select([sys.stdin], [], [], POLL_S)[0]:
                assert sys.stdin.readline().strip() == "done"
                break
            if placed == len(saves):
                continue
            new = client_writes(folder, prefix) - seen
            seen |= new
            # Only while the client's temporary file is still there is its write still going on.
            if any(os.path.exists(os.path.join(folder, name)) for name in new):
                saved_mark, save = saves[placed]
                os.rename(save, path)
                placed += 1
                print("saved", saved_mark, flush=True)
        for _, save in saves[placed:]:
            os.remove(save)
        print("done", placed, flush=True)


if __name__ == "__main__":
    run(sys.argv[1])
