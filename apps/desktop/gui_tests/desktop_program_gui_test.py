#!/usr/bin/env python3
"""The desktop program as a user meets it on a (virtual) X display.

Run under: xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- desktop_program_gui_test.py <program>
Each test starts the real program on a configuration folder of its own and drives it with xdotool.
"""
import ctypes
import ctypes.util
import hashlib
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no compiled harness left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
# The end-to-end harness's helper daemon (played by the test) and its port probes.
from zx_e2e import HelperDaemon, free_port, listening  # noqa: E402

PROGRAM = None
MAIN_TITLE = re.compile(r"^Zentravox( · .*)?$")


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


def wait_until(predicate, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


def act_until(act, shown, timeout=20.0, tries=3):
    """Repeats an action a busy machine may drop (a click before the page listens) until its effect shows."""
    for _ in range(tries):
        act()
        if wait_until(shown, timeout=timeout):
            return True
    return bool(shown())


def visible_windows(pid):
    ids = run("xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", ".").split()
    return ids


def main_window(pid):
    for window in visible_windows(pid):
        if MAIN_TITLE.match(run("xdotool", "getwindowname", window).strip()) and "HUD" not in run(
                "xdotool", "getwindowname", window):
            return window
    return None


def geometry(window):
    text = run("xdotool", "getwindowgeometry", window)
    m = re.search(r"Position: (-?\d+),(-?\d+).*Geometry: (\d+)x(\d+)", text, re.S)
    return tuple(int(v) for v in m.groups()) if m else None


def crop(x, y, width, height):
    """The pixels of a screen rectangle as text; "-depth 8" keeps each colour at "#RRGGBB" (the root window can
    come back as 16 bits per channel, "#RRRRGGGGBBBB")."""
    return run("import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8",
               "txt:-")


def region_digest(x, y, width, height):
    """A digest of a screen rectangle's pixels: equal for equal pictures, whatever draws them."""
    picture = subprocess.run(["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                              "-depth", "8", "rgb:-"], capture_output=True).stdout
    return hashlib.sha256(picture).hexdigest() if picture else None


def pixel(x, y):
    m = re.search(r"#([0-9A-F]{6})", crop(x, y, 1, 1))
    return m.group(1) if m else None


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def stop(process, timeout=30):
    """Waits for a process already asked to end; kills it after the timeout. Its exit status."""
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


def popup_menu_shown(pid):
    return any("_NET_WM_WINDOW_TYPE_POPUP_MENU" in run("xprop", "-id", window, "_NET_WM_WINDOW_TYPE")
               for window in visible_windows(pid))


def tray_window():
    """trayer's panel, the window the icons are embedded in."""
    return (run("xdotool", "search", "--onlyvisible", "--class", "trayer").split() or [None])[0]


def near(rrggbb, expected, step=4):
    """Within a few steps per channel: the virtual display's colours are not always exact."""
    if not rrggbb:
        return False
    value = int(rrggbb, 16)
    return all(abs(((value >> s) & 0xFF) - ((expected >> s) & 0xFF)) <= step for s in (0, 8, 16))


def send_close_request(window):
    """What a window manager sends when the close button is clicked."""
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    display = xlib.XOpenDisplay(None)

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay(display)


def control_request(config_dir, command):
    with open(os.path.join(config_dir, ".cli-channel.json"), encoding="utf-8") as f:
        channel = json.load(f)
    with socket.create_connection(("127.0.0.1", channel["port"]), timeout=10) as s:
        s.sendall((json.dumps({"token": channel["token"], "command": command, "payload": {}}) + "\n").encode())
        return json.loads(s.makefile().readline())


# The web front end's sidebar in its two themes, and places on its first screen at 1280 x 840.
LIGHT_SIDEBAR = 0xECEEF2
DARK_SIDEBAR = 0x121417
NAV_REMOTES = (100, 88)
SECOND_CARD_OPEN = (417, 304)
FIRST_CARD_RENAME = (686, 177)
SECOND_CARD_RENAME = (686, 304)
SECOND_CARD_NAME = (365, 240, 200, 30)
REDETECT = (101, 433)
# The feedback bar's "撤销上一步", at its right end, and the accent colour it is drawn in.
UNDO_LINK = (1180, 810, 90, 24)
ACCENT = 0x2F6FED
# The damaged-file banner's red frame (its top edge), "从备份导入…" on the empty list under it, and the import
# question's blue "覆盖当前".
DAMAGED_BANNER = (760, 16)
BANNER_RED = 0xD6453D
EMPTY_LIST_IMPORT = (452, 291)
# The banner's red "备份原文件并重置".
BANNER_RESET = (1165, 66)
# The first card's blue "打开按键映射" (an empty list has no blue there).
FIRST_CARD_OPEN_BUTTON = (372, 170, 90, 14)
IMPORT_REPLACE = (796, 462)


def two_remotes(theme):
    def remote(remote_id, name):
        return {"id": remote_id, "name": name,
                "connections": [{"transport": "USB", "vendor": 1046, "product": 1538}],
                "active_profile_id": "p-" + remote_id,
                "profiles": [{"id": "p-" + remote_id, "name": "日常", "buttons": [
                    {"id": "b1", "name": "确定", "trigger": "hid:7:40"}]}]}

    return {"version": 2, "active": "living", "remotes": [remote("living", "客厅遥控器"), remote("bedroom", "卧室遥控器")],
            "settings": {"theme": theme, "language": "zh-CN", "onboarding_completed": True}}


def theme_variant(window):
    return run("xprop", "-id", window, "_GTK_THEME_VARIANT")


def mean_grey(window):
    """The window's mean brightness, 0 (black) to 1 (white)."""
    text = run("import", "-silent", "-window", window, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:")
    try:
        return float(text.strip())
    except ValueError:
        return -1.0


def python_with_gtk():
    """An interpreter that has GTK's Python bindings: this one, else the system's (a Python of its own, as a
    version manager installs, lacks the Debian package's modules)."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and subprocess.run([candidate, "-c", "import gi; gi.require_version('Gtk', '3.0')"],
                                        capture_output=True).returncode == 0:
            return candidate
    return None


def tinted(x, y, width, height, colour, step=6):
    """Whether any pixel of a screen rectangle is near `colour`."""
    return any(near(c, colour, step) for c in re.findall(r"#([0-9A-F]{6})", crop(x, y, width, height)))


def dark_rows(x, y, width, height, least=3):
    """The rows (from the rectangle's top) of a screen rectangle that hold at least `least` dark pixels: where
    text is drawn on a light background."""
    counts = {}
    for m in re.finditer(r"^\d+,(\d+):.*#([0-9A-F]{6})", crop(x, y, width, height), re.M):
        value = int(m.group(2), 16)
        if max((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF) < 0xB0:
            counts[int(m.group(1))] = counts.get(int(m.group(1)), 0) + 1
    return sorted(row for row, n in counts.items() if n >= least)


def file_chooser_open():
    return bool(run("xdotool", "search", "--onlyvisible", "--name", "^Select File$").split())


# GTK's complaints about the shell's own windows: keys handed to the chooser's hidden location entry, the tray
# icon's embedded window thawed once too often.
TOOLKIT_CRITICALS = ("WIDGET_REALIZED_FOR_EVENT", "gdk_window_thaw_toplevel_updates")


def chooser_once_typed_into(home):
    """The environment of a user who once typed a location into GTK's file chooser (Ctrl+L): the chooser then
    opens in its "Recent" view with that location entry remembered. The settings live in `home` (GLib's
    key-file backend), so each case starts alike whatever ran before it on the session bus."""
    folder = os.path.join(home, ".config", "glib-2.0", "settings")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "keyfile"), "w", encoding="utf-8") as f:
        f.write("[org/gtk/settings/file-chooser]\nlocation-mode='filename-entry'\n")
    return {"GSETTINGS_BACKEND": "keyfile"}


def type_into_file_chooser(path):
    """Types `path` into the open GTK file chooser and accepts it; true once the chooser has closed. The
    location field completes a name while idle, appending what it found: typed with pauses between the keys
    (a fast program takes each key on its own), a completion lands in the middle and the name is run together.
    Typed in one burst, the path is whole before a completion can start; one the chooser refuses all the same
    (a name that is no file keeps it open, over a box saying why) is typed again."""
    for _ in range(4):
        run("xdotool", "key", "ctrl+l")
        time.sleep(0.5)
        run("xdotool", "key", "ctrl+a")
        run("xdotool", "type", "--delay", "0", path)
        time.sleep(2.0)
        run("xdotool", "key", "Return")
        if wait_until(lambda: not file_chooser_open(), timeout=8.0):
            return True
        run("xdotool", "key", "Return")  # the box naming a file the chooser could not open
        time.sleep(1.0)
    return not file_chooser_open()


class ProgramSymbols(unittest.TestCase):
    def test_toolkit_libraries_keep_their_own_template_code(self):
        """JavaScriptCore (built without type information) releases its shared pointers through whichever copy
        of libstdc++'s control-block code the program exports; the program's copy is sanitizer-checked and
        cannot read that library's objects, so it must not be exported."""
        symbols = subprocess.run(["nm", "-D", "--defined-only", PROGRAM], capture_output=True, text=True,
                                 check=True).stdout
        self.assertNotIn("_Sp_counted_base", symbols)


@unittest.skipUnless(os.environ.get("DISPLAY"), "no X display (run under xvfb-run)")
class DesktopProgram(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="zx-gui-")
        self.config = os.path.join(self.dir.name, "config")
        os.makedirs(self.config)
        self.programs = []  # (process, stderr file)
        self.helpers = []
        # A finished setup guide, so it does not open over the page on start; the guide's own test removes it.
        self.write_library({"version": 2, "active": "", "remotes": [], "settings": {"onboarding_completed": True}})

    def tearDown(self):
        # Every run of the program ends with 0, whether it quit by itself or on SIGTERM here: a sanitizer
        # report (or a leak) at exit fails the test with the program's own output.
        failures = []
        for process, log in self.programs:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
            status = stop(process)
            log.close()
            if status != 0:
                with open(log.name, encoding="utf-8", errors="replace") as f:
                    failures.append(f"the program ended with {status}:\n{f.read()}")
        for process in self.helpers:
            process.terminate()
            stop(process)
        self.dir.cleanup()
        if failures:
            self.fail("\n".join(failures))

    def start(self, *args, env=None):
        log = open(os.path.join(self.dir.name, f"stderr-{len(self.programs)}.txt"), "w+b")
        process = subprocess.Popen([PROGRAM, "--config-dir", self.config, *args],
                                   env={**os.environ, **(env or {})}, stdout=subprocess.DEVNULL, stderr=log)
        self.programs.append((process, log))
        return process

    def drawn_main_window(self, process, sidebar=LIGHT_SIDEBAR):
        """The main window once the web front end has drawn its sidebar (its top left corner)."""
        window = wait_until(lambda: main_window(process.pid), timeout=90.0)
        self.assertIsNotNone(window, "the main window did not appear")
        x, y, _, _ = geometry(window)
        self.require(wait_until(lambda: near(pixel(x + 8, y + 8), sidebar), timeout=90.0),
                     f"the page was not drawn: {pixel(x + 8, y + 8)}")
        return window

    def enable_phone_remote(self):
        """Switches the phone remote on, on a free port of its own; gives the port."""
        port = free_port()
        with open(os.path.join(self.config, "phone-remote.json"), "w", encoding="utf-8") as f:
            json.dump({"enabled": True, "preferred_port": port}, f)
        return port

    def write_library(self, library):
        with open(os.path.join(self.config, "remotes.json"), "w", encoding="utf-8") as f:
            json.dump(library, f, ensure_ascii=False)

    def assert_no_toolkit_criticals(self, process):
        """The program's standard error so far holds none of the toolkit's CRITICAL lines about the shell's own
        windows (they would drown real warnings)."""
        log = next(log for started, log in self.programs if started is process)
        with open(log.name, encoding="utf-8", errors="replace") as f:
            lines = [line for line in f.read().splitlines() if any(mark in line for mark in TOOLKIT_CRITICALS)]
        self.assertEqual(lines, [], "the toolkit complained")

    def test_a_dark_library_gives_a_dark_window_and_light_after_reload(self):
        self.write_library(two_remotes("dark"))
        process = self.start()
        window = self.drawn_main_window(process, DARK_SIDEBAR)
        _, _, width, height = geometry(window)
        self.assertEqual((width, height), (1280, 840))
        self.assertTrue(wait_until(lambda: '"dark"' in theme_variant(window)), theme_variant(window))
        dark = mean_grey(window)
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(self.config, ".cli-channel.json"))))
        self.write_library(two_remotes("light"))
        reply = control_request(self.config, "reload")
        self.assertTrue(reply["ok"], reply)
        self.assertTrue(wait_until(lambda: '"light"' in theme_variant(window)), theme_variant(window))
        self.assertTrue(wait_until(lambda: mean_grey(window) >= dark + 0.2), (dark, mean_grey(window)))

    def test_opening_a_second_remotes_key_mapping_makes_it_active(self):
        self.write_library(two_remotes("light"))
        process = self.start()
        window = self.drawn_main_window(process)
        x, y, _, _ = geometry(window)
        # The first navigation item, "我的遥控器", then the second card's first action, "打开按键映射".
        run("xdotool", "mousemove", "--sync", str(x + NAV_REMOTES[0]), str(y + NAV_REMOTES[1]), "click", "1")
        time.sleep(1.0)
        run("xdotool", "mousemove", "--sync", str(x + SECOND_CARD_OPEN[0]), str(y + SECOND_CARD_OPEN[1]),
            "click", "1")
        remotes = os.path.join(self.config, "remotes.json")
        self.assertTrue(wait_until(lambda: json.loads(read_text(remotes)).get("active") == "bedroom"),
                        read_text(remotes))

    def click(self, window, place):
        x, y, _, _ = geometry(window)
        run("xdotool", "mousemove", "--sync", str(x + place[0]), str(y + place[1]), "click", "1")

    def rename_remote(self, window, place, name):
        """"重命名" on a remote's card, the new name typed over the old one, Return."""
        self.click(window, place)
        time.sleep(1.5)
        run("xdotool", "key", "ctrl+a")
        run("xdotool", "type", "--delay", "30", name)
        time.sleep(0.3)
        run("xdotool", "key", "Return")

    @staticmethod
    def undo_offered(window):
        """Whether the feedback bar shows "撤销上一步"."""
        x, y, _, _ = geometry(window)
        return tinted(x + UNDO_LINK[0], y + UNDO_LINK[1], UNDO_LINK[2], UNDO_LINK[3], ACCENT, step=24)

    def undo_if_offered(self, window):
        """Presses "撤销上一步" when the feedback bar shows it; whether it did."""
        if not self.undo_offered(window):
            return False
        self.click(window, (UNDO_LINK[0] + UNDO_LINK[2] // 2, UNDO_LINK[1] + UNDO_LINK[3] // 2))
        return True

    def rename_until_stored(self, window, place, index, name, attempts=3):
        """Renames the remote on a card until "remotes.json" holds the name (an edit refused because the page
        had not yet seen another program's change lands once it has); whether it did."""
        remotes = os.path.join(self.config, "remotes.json")
        for _ in range(attempts):
            self.rename_remote(window, place, name)
            if wait_until(lambda: json.loads(read_text(remotes))["remotes"][index]["name"] == name, timeout=15.0):
                return True
        self.screenshot()
        return False

    def test_a_file_rewritten_by_another_program_is_taken_over_after_the_refused_edit(self):
        """Another program (a text editor, a sync tool) renames the first remote in "remotes.json" while the
        program runs. The next edit in the window (renaming the second remote) is refused and the outside rename
        survives, also when the user then presses "撤销上一步" if the bar offers it; the edit after that
        ("打开按键映射" on the second card makes it active) lands, and it lands on the file's content: the page
        showed the outside rename by then, else saving its library would have undone it."""
        self.write_library(two_remotes("light"))
        process = self.start()
        window = self.drawn_main_window(process)
        remotes = os.path.join(self.config, "remotes.json")
        self.click(window, NAV_REMOTES)
        time.sleep(1.0)
        outside = json.loads(read_text(remotes))
        outside["remotes"][0]["name"] = "书房遥控器"
        self.write_library(outside)

        def open_second_remote():
            self.click(window, NAV_REMOTES)
            time.sleep(1.0)
            self.click(window, SECOND_CARD_OPEN)

        def stored():
            library = json.loads(read_text(remotes))
            return library["active"], library["remotes"][0]["name"], library["remotes"][1]["name"]

        self.rename_remote(window, SECOND_CARD_RENAME, "Window Name")
        # The refusal comes back within moments; nothing the page sends in the meantime reaches the file.
        time.sleep(5.0)
        self.assertEqual(stored(), ("living", "书房遥控器", "卧室遥控器"))
        if self.undo_if_offered(window):
            time.sleep(5.0)
        self.assertEqual(stored(), ("living", "书房遥控器", "卧室遥控器"), "the undo went back over the outside rename")
        landed = False
        for _ in range(3):
            open_second_remote()
            if wait_until(lambda: stored()[0] == "bedroom", timeout=20.0):
                landed = True
                break
        if not landed:
            self.screenshot()
        self.assertEqual(stored(), ("bedroom", "书房遥控器", "卧室遥控器"))

    def test_a_file_unreadable_for_a_moment_is_taken_over_once_repaired(self):
        """Another program leaves "remotes.json" half-written (28 bytes) for a moment: a rename in the window is
        refused, the file is left as it is and the page rolls back. Once the file is whole again (with an
        outside rename, "外部四"), "重新检测" shows it, no damaged-file banner, and the next rename lands on it:
        nothing was copied away as damaged and the outside rename is kept."""
        self.write_library(two_remotes("light"))
        process = self.start()
        window = self.drawn_main_window(process)
        x, y, _, _ = geometry(window)
        remotes = os.path.join(self.config, "remotes.json")
        whole = read_text(remotes)
        self.click(window, NAV_REMOTES)
        time.sleep(1.0)
        name_region = (x + SECOND_CARD_NAME[0], y + SECOND_CARD_NAME[1], SECOND_CARD_NAME[2], SECOND_CARD_NAME[3])
        shown_name = region_digest(*name_region)
        with open(remotes, "w", encoding="utf-8") as f:
            f.write(whole[:28])
        self.rename_remote(window, SECOND_CARD_RENAME, "Window Name")
        time.sleep(5.0)
        self.assertEqual(read_text(remotes), whole[:28], "the refused rename wrote the file")
        self.require(region_digest(*name_region) == shown_name, "the page kept the refused name")

        repaired = json.loads(whole)
        repaired["remotes"][0]["name"] = "外部四"
        self.write_library(repaired)
        self.click(window, REDETECT)
        time.sleep(3.0)
        self.assertTrue(self.rename_until_stored(window, SECOND_CARD_RENAME, 1, "Window Name"), read_text(remotes))
        library = json.loads(read_text(remotes))
        self.assertEqual((library["remotes"][0]["name"], library["remotes"][1]["name"]), ("外部四", "Window Name"))
        backups = os.path.join(self.config, "backups")
        copies = [n for n in os.listdir(backups) if n.startswith("remotes-corrupt-")] if os.path.isdir(backups) else []
        self.assertEqual(copies, [], "the repaired file was copied away as damaged")

    def test_the_command_key_with_a_digit_opens_that_navigation_item(self):
        """On this desktop the command key a user presses is Super: Super+1 to Super+5 open the five navigation
        items (the phone remote switched on makes five), each showing its own page; Ctrl with a digit does
        nothing. A page is told apart by the sidebar it draws, where the open item is marked."""
        self.write_library(two_remotes("light"))
        port = self.enable_phone_remote()
        process = self.start()
        window = self.drawn_main_window(process)
        x, y, _, _ = geometry(window)
        # The navigation, the sidebar's upper part. Keys go to the window under the pointer (no window manager).
        navigation = (x, y + 70, 230, 200)
        run("xdotool", "mousemove", "--sync", str(x + 120), str(y + 700))

        def settled():
            """The navigation once two looks a second apart agree."""
            def steady():
                first = region_digest(*navigation)
                time.sleep(1.0)
                return first if first == region_digest(*navigation) else None
            return wait_until(steady, timeout=30.0)

        # The phone item shows once the page has read the phone remote's status, its server running.
        self.assertTrue(wait_until(lambda: listening(port), timeout=60.0), "the phone remote did not start")
        time.sleep(3.0)
        pages = [settled()]  # the mapping page, where the window opens
        for digit in "12345":
            run("xdotool", "key", f"super+{digit}")
            changed = wait_until(lambda: region_digest(*navigation) != pages[-1], timeout=15.0)
            if not changed:
                self.screenshot()
            self.assertTrue(changed, f"Super+{digit} did not change the page")
            pages.append(settled())
        self.assertEqual(len(set(pages[1:])), 5, "two chords showed the same page")
        self.assertEqual(pages[2], pages[0], "Super+2 did not open the mapping page, where the window opened")
        run("xdotool", "key", "ctrl+1")
        time.sleep(3.0)
        self.assertEqual(settled(), pages[5], "Ctrl+1 changed the page")
        run("xdotool", "key", "super+1")
        self.assertTrue(wait_until(lambda: settled() == pages[1], timeout=30.0),
                        "Super+1 did not open the first page again")

    def test_the_command_key_works_with_the_focus_in_the_phone_panel_editor(self):
        """The phone page's "面板配置" shows the panel editor in a frame, a document of its own. With the keyboard
        focus in it (a click into the frame), Super+1 still opens the first navigation item, the remotes page,
        told by its blue "+ 添加设备" (Chinese page at 1280 x 840, places measured on that page)."""
        self.write_library(two_remotes("light"))
        port = self.enable_phone_remote()
        process = self.start()
        window = self.drawn_main_window(process)
        x, y, _, _ = geometry(window)
        self.assertTrue(wait_until(lambda: listening(port), timeout=60.0), "the phone remote did not start")
        time.sleep(3.0)

        def click(px, py, pause=1.5):
            run("xdotool", "mousemove", "--sync", str(x + px), str(y + py), "click", "1")
            time.sleep(pause)

        def remotes_page():
            return near(pixel(x + 1240, y + 37), 0x2F6FED, step=16)

        def editor_drawn():  # the editor's heading "自带配置", inside the frame
            return bool(dark_rows(x + 290, y + 215, 110, 35))

        def open_editor():
            click(100, 171)  # "微信扫码遥控"
            click(397, 112)  # "面板配置"

        self.require(act_until(open_editor, editor_drawn), "the panel editor did not show")
        self.assertFalse(remotes_page())
        click(580, 680)  # a blank place inside the frame; the pointer stays there, over the window
        run("xdotool", "key", "super+1")
        self.require(wait_until(remotes_page, timeout=15.0),
                     "Super+1 in the editor frame did not open the remotes page")

    def test_the_undo_goes_back_over_the_windows_rename_never_over_another_programs_change(self):
        """Chinese page at 1280 x 840 (places measured on that page): "重命名" on the first card renames it and the
        feedback bar offers "撤销上一步", which stays once the program has announced that save, and undoes the
        rename in "remotes.json". Renamed again, then the command-line client sets a key (the program reloads and
        tells the page): the link goes, so no undo can put the library before the rename over the client's key."""
        self.write_library(two_remotes("light"))
        process = self.start()
        window = self.drawn_main_window(process)
        remotes = os.path.join(self.config, "remotes.json")

        def stored():
            library = json.loads(read_text(remotes))
            return library["remotes"][0]["name"], library["remotes"][0]["profiles"][0]["buttons"][0].get("action")

        def rename(name):
            self.click(window, NAV_REMOTES)
            time.sleep(1.5)
            self.rename_remote(window, FIRST_CARD_RENAME, name)

        rename("Alpha")
        self.require(wait_until(lambda: stored()[0] == "Alpha" and self.undo_offered(window)), f"{stored()}, no undo")
        time.sleep(3.0)
        self.require(self.undo_if_offered(window), "the window's own rename, read back, took the undo away")
        self.require(wait_until(lambda: stored()[0] == "客厅遥控器"), stored())

        rename("Beta")
        self.require(wait_until(lambda: stored()[0] == "Beta" and self.undo_offered(window)), f"{stored()}, no undo")
        text = {"kind": "text", "text": "hello-from-cli"}
        keys = self.cli({}, "keys", "set", "b1", "--action", json.dumps(text))
        self.assertEqual(keys.returncode, 0, keys.stdout + keys.stderr)
        self.require(wait_until(lambda: not self.undo_offered(window), timeout=20.0), "the undo is still offered")
        self.assertEqual(stored(), ("Beta", text))

    def test_a_save_that_cannot_be_undone_takes_the_undo_away(self):
        """"重命名" on the first card offers "撤销上一步"; "打开按键映射" on the second card then makes that remote
        active, a save that cannot be undone: the link goes, and a press where it was takes back nothing (the
        rename and the switch both stay in "remotes.json")."""
        self.write_library(two_remotes("light"))
        process = self.start()
        window = self.drawn_main_window(process)
        remotes = os.path.join(self.config, "remotes.json")

        def stored():
            library = json.loads(read_text(remotes))
            return library["active"], library["remotes"][0]["name"]

        self.click(window, NAV_REMOTES)
        time.sleep(1.5)
        self.rename_remote(window, FIRST_CARD_RENAME, "Alpha")
        self.require(wait_until(lambda: stored() == ("living", "Alpha") and self.undo_offered(window)),
                     f"{stored()}, no undo")
        self.click(window, SECOND_CARD_OPEN)
        self.require(wait_until(lambda: stored()[0] == "bedroom", timeout=20.0), stored())
        self.require(wait_until(lambda: not self.undo_offered(window), timeout=20.0), "the undo is still offered")
        self.click(window, (UNDO_LINK[0] + UNDO_LINK[2] // 2, UNDO_LINK[1] + UNDO_LINK[3] // 2))
        time.sleep(5.0)
        self.assertEqual(stored(), ("bedroom", "Alpha"))

    def damaged_banner_shown(self, window):
        x, y, _, _ = geometry(window)
        return near(pixel(x + DAMAGED_BANNER[0], y + DAMAGED_BANNER[1]), BANNER_RED, step=24)

    def cut_short_and_redetect(self, window, remotes, whole):
        """On the remotes page, another program cuts "remotes.json" to 28 bytes and "重新检测" shows the
        damaged-file banner."""
        self.click(window, NAV_REMOTES)
        time.sleep(1.0)
        with open(remotes, "w", encoding="utf-8") as f:
            f.write(whole[:28])
        self.click(window, REDETECT)
        self.require(wait_until(lambda: self.damaged_banner_shown(window), timeout=20.0),
                     "the damaged-file banner did not show")

    def import_from_the_damaged_library_view(self, mended):
        """Two remotes; a hand edit leaves "remotes.json" 28 bytes long and "重新检测" shows the damaged-file
        banner over an empty list. Its "从备份导入…" (a whole-library backup) asks "覆盖当前 / 保留为新增", for the
        page has read no library, and "覆盖当前" is refused: no import may replace bytes the page has not shown.
        Nothing is written or copied. Gives the program's process and window."""
        home = os.path.join(self.dir.name, "home")
        os.makedirs(home)
        backup = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "demo-backup.json")
        self.write_library(two_remotes("light"))
        process = self.start(env={"HOME": home, **chooser_once_typed_into(home)})
        window = self.drawn_main_window(process)
        remotes = os.path.join(self.config, "remotes.json")
        whole = read_text(remotes)
        self.cut_short_and_redetect(window, remotes, whole)
        if mended:
            with open(remotes, "w", encoding="utf-8") as f:
                f.write(whole)
        self.click(window, EMPTY_LIST_IMPORT)
        self.require(wait_until(file_chooser_open), "the file chooser did not open")
        time.sleep(2.0)
        self.require(type_into_file_chooser(backup), "the file chooser did not take the backup's path")
        x, y, _, _ = geometry(window)
        asked = wait_until(lambda: near(pixel(x + IMPORT_REPLACE[0], y + IMPORT_REPLACE[1]), ACCENT, step=24),
                           timeout=20.0)
        if asked:
            self.click(window, IMPORT_REPLACE)
        time.sleep(5.0)
        on_disk = whole if mended else whole[:28]
        self.assertEqual(read_text(remotes), on_disk, "the import wrote over the file")
        backups = os.path.join(self.config, "backups")
        self.assertFalse(os.path.isdir(backups) and os.listdir(backups), "something was copied away")
        self.require(asked, "the import did not ask whether to replace the library or add to it")
        return process, window

    def test_an_import_from_the_damaged_library_view_leaves_a_damaged_file_as_it_is(self):
        """The file is still damaged when the import is chosen: it is refused as after a damaged start, the file
        stays byte for byte, and the banner stays."""
        process, window = self.import_from_the_damaged_library_view(mended=False)
        self.assertTrue(self.damaged_banner_shown(window), "the banner went although the file is still damaged")
        self.assert_no_toolkit_criticals(process)

    def test_an_import_from_the_damaged_library_view_takes_a_mended_file_over(self):
        """The file was mended (put back byte for byte) before the import was chosen: the import is refused as
        changed, the window takes the file over (the banner goes, both remotes show) and both remotes stay."""
        process, window = self.import_from_the_damaged_library_view(mended=True)
        remotes = os.path.join(self.config, "remotes.json")
        self.assertEqual([r["name"] for r in json.loads(read_text(remotes))["remotes"]], ["客厅遥控器", "卧室遥控器"])
        self.require(wait_until(lambda: not self.damaged_banner_shown(window), timeout=20.0),
                     "the window did not take the mended file over")
        x, y, _, _ = geometry(window)
        bx, by, bw, bh = FIRST_CARD_OPEN_BUTTON
        self.require(wait_until(lambda: tinted(x + bx, y + by, bw, bh, ACCENT), timeout=20.0),
                     "the remotes are not shown")
        self.assert_no_toolkit_criticals(process)

    def test_the_reset_of_a_file_damaged_meanwhile_keeps_the_shown_library_on_disk(self):
        """Two remotes in an owner-only "remotes.json"; another program cuts the file short while the program runs;
        "重新检测" shows the damaged-file banner, and "备份原文件并重置" copies the damaged bytes into "backups"
        (owner-only too) while the page goes on showing the two remotes. They are on disk as well: quitting at
        once and starting again shows both remotes, no banner."""
        self.write_library(two_remotes("light"))
        remotes = os.path.join(self.config, "remotes.json")
        os.chmod(remotes, 0o600)
        process = self.start()
        window = self.drawn_main_window(process)
        whole = read_text(remotes)
        self.cut_short_and_redetect(window, remotes, whole)
        self.click(window, BANNER_RESET)
        backups = os.path.join(self.config, "backups")

        def copies():
            if not os.path.isdir(backups):
                return []
            return [os.path.join(backups, n) for n in os.listdir(backups) if n.startswith("remotes-corrupt-")]

        self.require(wait_until(copies, timeout=20.0), "no copy of the damaged file was made")
        self.assertEqual([read_text(copy) for copy in copies()], [whole[:28]])
        self.assertEqual(os.stat(copies()[0]).st_mode & 0o777, 0o600)
        self.require(wait_until(lambda: not self.damaged_banner_shown(window), timeout=20.0), "the banner stayed")

        def names_on_disk():
            try:
                return [r["name"] for r in json.loads(read_text(remotes))["remotes"]]
            except ValueError:
                return None

        self.assertTrue(wait_until(lambda: names_on_disk() == ["客厅遥控器", "卧室遥控器"], timeout=20.0),
                        read_text(remotes))
        self.assertEqual(os.stat(remotes).st_mode & 0o777, 0o600)

        process.send_signal(signal.SIGTERM)
        self.assertEqual(stop(process), 0)
        again = self.start()
        window = self.drawn_main_window(again)
        self.click(window, NAV_REMOTES)
        x, y, _, _ = geometry(window)
        bx, by, bw, bh = FIRST_CARD_OPEN_BUTTON
        self.require(wait_until(lambda: tinted(x + bx, y + by, bw, bh, ACCENT), timeout=20.0),
                     "the remotes are not shown after the restart")
        self.assertFalse(self.damaged_banner_shown(window), "the restart found the file damaged")
        self.assertEqual(names_on_disk(), ["客厅遥控器", "卧室遥控器"])

    def test_close_hides_and_a_second_start_shows(self):
        process = self.start()
        window = self.drawn_main_window(process)
        send_close_request(window)
        self.assertTrue(wait_until(lambda: main_window(process.pid) is None))
        self.assertIsNone(process.poll())
        second = self.start()
        self.assertEqual(second.wait(30), 0)
        self.assertTrue(wait_until(lambda: main_window(process.pid) is not None))

    def test_sigterm_ends_with_zero(self):
        process = self.start()
        self.drawn_main_window(process)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(30), 0)

    def test_tray_icon_shows_and_quit_ends_with_zero(self):
        # trayer is an XEmbed tray: with no StatusNotifierWatcher on the session bus the indicator falls back
        # to an XEmbed icon.
        trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                   "--height", "32", "--transparent", "false"])
        self.helpers.append(trayer)
        tray = wait_until(tray_window)
        self.assertIsNotNone(tray, "trayer did not start")
        process = self.start()
        self.drawn_main_window(process)

        def icon_shown():
            x, y, w, h = geometry(tray)
            return any(near(c, 0x2B6CF0) for c in re.findall(r"#([0-9A-F]{6})", crop(x, y, max(w, 1), max(h, 1))))

        self.assertTrue(wait_until(icon_shown), "the tray icon is not shown")
        x, y, w, h = geometry(tray)
        run("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")
        self.assertTrue(wait_until(lambda: popup_menu_shown(process.pid)), "the tray menu did not open")
        # "Up" from no selection picks the last item: "Quit" ("退出").
        run("xdotool", "key", "Up", "Return")
        self.assertEqual(process.wait(30), 0)
        self.assert_no_toolkit_criticals(process)

    def test_next_profile_from_the_tray_shows_the_toast_at_the_size_the_face_reported(self):
        library = two_remotes("light")
        library["remotes"][0]["profiles"].append({"id": "p-work", "name": "工作", "buttons": []})
        self.write_library(library)
        trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                   "--height", "32", "--transparent", "false"])
        self.helpers.append(trayer)
        tray = wait_until(tray_window)
        self.assertIsNotNone(tray, "trayer did not start")
        process = self.start()
        self.drawn_main_window(process)
        remotes = os.path.join(self.config, "remotes.json")

        def hud_window():
            for window in visible_windows(process.pid):
                if run("xdotool", "getwindowname", window).strip() == "Zentravox HUD":
                    return window
            return None

        def menu_opened():
            x, y, w, h = geometry(tray)
            run("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")
            return wait_until(lambda: popup_menu_shown(process.pid), timeout=5.0)

        self.assertTrue(wait_until(menu_opened, timeout=60.0), "the tray menu did not open")
        # "Up" from no selection picks the last item, "退出"; once more, "切换下一个配置方案".
        run("xdotool", "key", "Up", "Up", "Return")
        self.assertTrue(wait_until(lambda: json.loads(read_text(remotes))["remotes"][0]["active_profile_id"] ==
                                   "p-work"), read_text(remotes))
        window = wait_until(hud_window)
        self.assertIsNotNone(window, "the HUD window did not show")
        # The face draws the short toast on one card of its least width (360) in 12 px of padding, and the
        # shell takes that size once reported; 460 x 90 is what it uses before any report.
        size = wait_until(lambda: (lambda g: g and g[2] == 384 and g[2:])(geometry(window)), timeout=20.0)
        self.assertTrue(size, f"the HUD window is {geometry(window)}")
        self.assertNotEqual(tuple(size), (460, 90))
        self.assertTrue(40 <= size[1] <= 160, size)

    def test_french_locale_gives_english_title_after_reload(self):
        process = self.start(env={"LC_ALL": "C", "LANG": "fr_FR.UTF-8"})
        window = self.drawn_main_window(process)
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(self.config, ".cli-channel.json"))))
        reply = control_request(self.config, "reload")
        self.assertTrue(reply["ok"], reply)
        self.assertTrue(wait_until(lambda: run("xdotool", "getwindowname", window).strip() ==
                                   "Zentravox · Remotes & Voice"))

    def test_learning_straightening_and_a_layer_override_on_the_demo_library(self):
        """The demo library imported from a backup as a user would; the English page at 1280 x 840 (places
        measured on that page): "Learn Keys / Photo" switches learn mode on for the receiver, a straightening
        saves a PNG photo, "No Action Here" on OK in the VS Code layer is stored and the file stays valid."""
        home = os.path.join(self.dir.name, "home")
        os.makedirs(home)
        cli = os.path.join(os.path.dirname(PROGRAM), "apps", "cli", "zentravox-cli")
        backup = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "demo-backup.json")
        env = {"HOME": home, "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "LANGUAGE": "en"}

        def cli_run(*args):
            return subprocess.run([cli, "--config-dir", self.config, *args], capture_output=True, text=True,
                                  env={**os.environ, **env})

        imported = cli_run("config", "import-backup", "--file", backup, "--replace")
        self.assertEqual(imported.returncode, 0, imported.stdout + imported.stderr)
        remotes = os.path.join(self.config, "remotes.json")
        restored = json.loads(read_text(remotes))
        restored.setdefault("settings", {})["onboarding_completed"] = True
        self.write_library(restored)
        photo_before = json.loads(read_text(remotes))["remotes"][0]["profiles"][0]["image"]
        learn_log = os.path.join(home, "Library", "Application Support", "Zentravox", "logs", "learn.log")
        process = self.start(env=env)
        window = self.drawn_main_window(process)
        x, y, _, _ = geometry(window)

        def click(px, py, pause=1.5):
            run("xdotool", "mousemove", "--sync", str(x + px), str(y + py), "click", "1")
            time.sleep(pause)

        def log_lines():
            return read_text(learn_log).splitlines() if os.path.exists(learn_log) else []

        click(*NAV_REMOTES)
        click(568, 177, 3.0)  # "Learn Keys / Photo" on the remote's card
        on = 'learn on target=Some((Some(1046), Some(1538), Some("usb"), None))'
        self.assertTrue(wait_until(lambda: any(line.endswith(on) for line in log_lines())), log_lines())
        click(301, 125)  # "4-Corner Straighten"
        self.assertTrue(wait_until(lambda: log_lines()[-1].endswith("learn off target=None")), log_lines())

        def handle_shown():  # the blue corner handle "1" of straighten mode, beside its digit
            return any(near(pixel(x + hx, y + hy), 0x2F6FED, step=24) for hx, hy in ((129, 191), (136, 184)))

        self.assertTrue(wait_until(handle_shown), "straighten mode did not show its handles")
        click(934, 160, 0.5)  # "Apply": the handles go once the straightened photo is shown
        self.assertTrue(wait_until(lambda: not handle_shown(), timeout=180.0), "the straightening did not end")
        time.sleep(1.0)
        click(1108, 741, 3.0)  # "Save Changes"
        profile = lambda: json.loads(read_text(remotes))["remotes"][0]["profiles"][0]
        self.assertTrue(wait_until(lambda: profile()["image"] != photo_before), "the photo was not saved")
        self.assertTrue(profile()["image"].startswith("iVBORw0KGgo"))
        self.assertTrue(log_lines()[-1].endswith("learn off target=None"), log_lines())

        click(67, 132)  # "Key Mapping"
        click(384, 113, 1.0)  # the layer select, then its second entry "VS Code (1 keys)"
        run("xdotool", "key", "Down")
        time.sleep(0.3)
        run("xdotool", "key", "Return")
        time.sleep(1.0)
        click(767, 350, 1.0)  # the callout of OK
        click(1106, 267, 3.0)  # "No Action Here"
        entry = lambda: profile()["app_layers"][0]["overrides"].get("tv-ok", {})
        self.assertTrue(wait_until(lambda: entry().get("single") == {"kind": "none"}), entry())
        listed = json.loads(cli_run("--json", "layers", "list").stdout)
        self.assertEqual([(l["id"], l["overrides"]) for l in listed["layers"]], [("layer-code", 1)])
        validated = cli_run("config", "validate")
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)

    def test_recording_a_shortcut_testing_it_and_hover_capture_on_the_demo_library(self):
        """The demo library in Chinese at 1280 x 840 (places measured on that page): "按键 / 组合键" on "4",
        "点击录制" and ctrl+shift+s typed on the keyboard save ["ctrl", "shift", "s"]; "测试" posts that chord.
        Then "界面控件动作", "指定界面控件…" and hover capture: another application's button is under the mouse
        (the stand-ins' scene, ZENTRAVOX_SIM_SCENE), the picker locks on it after five equal probes, "保存控件动作"
        binds it to "4", and "测试" presses that very button in the other application."""
        home = os.path.join(self.dir.name, "home")
        os.makedirs(home)
        cli = os.path.join(os.path.dirname(PROGRAM), "apps", "cli", "zentravox-cli")
        backup = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "demo-backup.json")
        events = os.path.join(self.dir.name, "events.jsonl")
        # TextEdit runs in front, its document window holding a "存储" button; the accessibility stand-in's hit
        # testing answers that button wherever the mouse is.
        scene = os.path.join(self.dir.name, "scene.json")
        with open(scene, "w", encoding="utf-8") as f:
            json.dump({"running": [{"pid": 4242, "bundle_id": "com.apple.TextEdit", "name": "TextEdit"}],
                       "front": 4242,
                       "accessibility": {"applications": [
                           {"name": "textedit", "pid": 4242, "attrs": {"AXFocusedWindow": {"ref": "document"}},
                            "children": [{"name": "document", "role": "AXWindow", "id": "document-window",
                                          "frame": [200, 100, 800, 600], "children": [
                                              {"name": "revert", "role": "AXButton", "title": "复原",
                                               "frame": [760, 120, 100, 30], "actions": ["AXPress"]},
                                              {"name": "save", "role": "AXButton", "title": "存储",
                                               "frame": [880, 120, 100, 30], "actions": ["AXPress"]}]}]}],
                           "at_position": "save"}}, f, ensure_ascii=False)
        env = {"HOME": home, "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "ZENTRAVOX_SIM_EVENT_LOG": events,
               "ZENTRAVOX_SIM_SCENE": scene}

        def cli_run(*args):
            return subprocess.run([cli, "--config-dir", self.config, *args], capture_output=True, text=True,
                                  env={**os.environ, **env})

        imported = cli_run("config", "import-backup", "--file", backup, "--replace")
        self.assertEqual(imported.returncode, 0, imported.stdout + imported.stderr)
        remotes = os.path.join(self.config, "remotes.json")
        library = json.loads(read_text(remotes))
        # The backup brings no settings: the guide is marked finished again, else it opens over the page.
        library.setdefault("settings", {}).update(language="zh-CN", onboarding_completed=True)
        self.write_library(library)
        process = self.start(env=env)
        window = self.drawn_main_window(process)
        x, y, _, _ = geometry(window)

        def click(px, py, pause=1.5):
            run("xdotool", "mousemove", "--sync", str(x + px), str(y + py), "click", "1")
            time.sleep(pause)

        def keys_of_4():
            listed = json.loads(cli_run("--json", "keys", "list").stdout or "{}")
            for key in listed.get("keys", listed.get("buttons", [])):
                if key.get("id") == "tv-number-4":
                    return key
            return None

        def stored_4():
            buttons = json.loads(read_text(remotes))["remotes"][0]["profiles"][0]["buttons"]
            return next(b for b in buttons if b["id"] == "tv-number-4")["action"]

        click(67, 132)  # "按键映射"
        click(425, 549)  # the callout of "4"
        click(991, 365)  # "按键 / 组合键"
        click(978, 357, 1.0)  # "点击录制"
        run("xdotool", "key", "ctrl+shift+s")
        shortcut = {"kind": "shortcut", "keys": ["ctrl", "shift", "s"]}
        self.assertTrue(wait_until(lambda: stored_4() == shortcut), stored_4())
        self.assertIn('"ctrl"', json.dumps(keys_of_4()))

        def posted():
            return [json.loads(line) for line in read_text(events).splitlines()] if os.path.exists(events) else []

        before = len(posted())
        click(1216, 267)  # "测试"
        # kVK_ANSI_S (1) down and up with control and shift held
        self.assertTrue(wait_until(lambda: any(e.get("key_code") == 1 and e.get("down") is True and
                                               e.get("flags", 0) & 0x60000 == 0x60000 for e in posted()[before:])),
                        posted()[before:])

        def picker_shown():  # its blue "开始悬停捕捉（20 秒）"
            return near(pixel(x + 236, y + 518), 0x2F6FED, step=16)

        def locked():  # "保存控件动作", blue once enabled, in the footer the locked picker moves down
            return near(pixel(x + 992, y + 666), 0x2F6FED, step=16)

        def stored_element():
            action = stored_4()
            return action if action.get("kind") == "ui_element" else None

        def open_picker():
            click(991, 720)  # "界面控件动作"
            click(995, 401)  # "指定界面控件…"

        self.require(act_until(open_picker, picker_shown), "the element picker did not open")
        # Five equal probes 200 ms apart lock the button; a capture the busy machine let run out of its 20 s is
        # started again.
        for _ in range(2):
            click(303, 518, 0.5)  # "开始悬停捕捉（20 秒）"
            if wait_until(locked, timeout=30.0):
                break
        self.require(locked(), "the picker did not lock the button")
        for _ in range(3):
            click(992, 680, 0.5)  # "保存控件动作"
            if wait_until(stored_element, timeout=20.0) or not locked():
                break
        self.require(wait_until(stored_element, timeout=20.0), stored_4())
        action = stored_element()
        spec = action.get("spec", {})
        self.assertEqual((action.get("application"), action.get("target")), ("com.apple.TextEdit", "press"), action)
        self.assertEqual({k: spec.get(k) for k in ("app_name", "role", "label")},
                         {"app_name": "TextEdit", "role": "AXButton", "label": "存储"}, action)
        self.assertRegex(spec.get("signature", ""), r"^[0-9a-f]{64}$")
        self.assertEqual(keys_of_4()["tap"], action)

        def pressed():
            return [e for e in posted() if e.get("ax") == "AXPress"]

        # The saved spec finds that very button in TextEdit's window again: "测试" presses it, not its neighbour.
        click(1216, 267)  # "测试"
        self.require(wait_until(pressed, timeout=30.0), posted()[-20:])
        self.assertEqual([(e.get("element"), e.get("result")) for e in pressed()], [("save", 0)])
        validated = cli_run("config", "validate")
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)

    def cli(self, env, *args):
        cli = os.path.join(os.path.dirname(PROGRAM), "apps", "cli", "zentravox-cli")
        return subprocess.run([cli, "--config-dir", self.config, *args], capture_output=True, text=True,
                              env={**os.environ, **env})

    def screenshot(self):
        """The whole screen into ZX_GUI_SCREENSHOT, when a developer asked for it while looking into a failure."""
        if os.environ.get("ZX_GUI_SCREENSHOT"):
            run("import", "-window", "root", os.environ["ZX_GUI_SCREENSHOT"])

    def require(self, condition, message):
        """assertTrue, with the screen kept first (see `screenshot`) when it fails."""
        if not condition:
            self.screenshot()
        self.assertTrue(condition, message)

    def test_a_file_dragged_from_another_program_onto_the_file_form_binds_its_path(self):
        """The demo library in Chinese at 1280 x 840 (places measured on that page): "打开文件" on "4" shows the
        file form; two files dragged from another program's window (a GTK drag source offering them as a file
        manager does, "text/uri-list") light up the drop zone while over the window, and the drop binds the
        first path, spaces and Chinese letters intact."""
        gtk_python = python_with_gtk()
        self.assertIsNotNone(gtk_python, "no Python with GTK's bindings (python3-gi, gir1.2-gtk-3.0)")
        home = os.path.join(self.dir.name, "home")
        os.makedirs(home)
        backup = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "demo-backup.json")
        env = {"HOME": home, "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}
        imported = self.cli(env, "config", "import-backup", "--file", backup, "--replace")
        self.assertEqual(imported.returncode, 0, imported.stdout + imported.stderr)
        remotes = os.path.join(self.config, "remotes.json")
        library = json.loads(read_text(remotes))
        # The backup brings no settings: the guide is marked finished again, else it opens over the page.
        library.setdefault("settings", {}).update(language="zh-CN", onboarding_completed=True)
        self.write_library(library)
        files = os.path.join(self.dir.name, "拖入的文件")
        os.makedirs(files)
        first = os.path.join(files, "季度 报告 #1.txt")
        second = os.path.join(files, "另一个.txt")
        for path in (first, second):
            with open(path, "w", encoding="utf-8") as f:
                f.write("zentravox\n")

        process = self.start(env=env)
        window = self.drawn_main_window(process)
        x, y, _, _ = geometry(window)

        def click(px, py, pause=1.5):
            run("xdotool", "mousemove", "--sync", str(x + px), str(y + py), "click", "1")
            time.sleep(pause)

        def stored_4():
            buttons = json.loads(read_text(remotes))["remotes"][0]["profiles"][0]["buttons"]
            return next(b for b in buttons if b["id"] == "tv-number-4").get("action")

        def listed_4():
            listed = json.loads(self.cli(env, "--json", "keys", "list").stdout or "{}")
            return next((k for k in listed.get("keys", []) if k.get("id") == "tv-number-4"), None)

        # The source window sits in the screen's lower right corner, its middle beside the main window.
        source_title = "Zentravox drag source"
        source = subprocess.Popen([gtk_python, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                            "drag_source.py"), source_title, "1240", "770",
                                   first, second], stdout=subprocess.DEVNULL)
        self.helpers.append(source)
        source_window = wait_until(lambda: (run("xdotool", "search", "--onlyvisible", "--name",
                                                f"^{source_title}$").split() or [None])[0], timeout=60.0)
        self.assertIsNotNone(source_window, "the drag source did not show")
        run("xdotool", "windowmove", "--sync", source_window, "1240", "770")

        def file_form_shown():  # its "保存路径", pale blue while the path is empty
            return near(pixel(x + 950, y + 490), 0x97B7F6, step=16)

        click(67, 132)  # "按键映射"
        file_action = {"kind": "file", "target": first}
        zone = (950, 315, 280, 50)  # inside the file form's drop zone, tinted while a file is over it
        hovered = False
        for _ in range(3):
            if not file_form_shown():
                click(425, 549)  # the callout of "4"
                click(1095, 398)  # "打开文件" in the palette
                wait_until(file_form_shown, timeout=15.0)
            sx, sy, sw, sh = geometry(source_window)
            run("xdotool", "mousemove", "--sync", str(sx + sw // 2), str(sy + sh // 2))
            time.sleep(0.3)
            run("xdotool", "mousedown", "1")
            # Small steps first (past the drag threshold), then over the window to the drop zone.
            for step in range(1, 7):
                run("xdotool", "mousemove", "--sync", str(sx + sw // 2 - step * 8), str(sy + sh // 2))
                time.sleep(0.05)
            for step in range(1, 11):
                tx = sx + sw // 2 - 48 + (x + 1060 - (sx + sw // 2 - 48)) * step // 10
                ty = sy + sh // 2 + (y + 340 - (sy + sh // 2)) * step // 10
                run("xdotool", "mousemove", "--sync", str(tx), str(ty))
                time.sleep(0.1)
            hovered = wait_until(lambda: tinted(x + zone[0], y + zone[1], zone[2], zone[3], 0xEAF0FD),
                                 timeout=15.0) or hovered
            for step in range(3):  # a little motion over the target, as a hand never stands still
                run("xdotool", "mousemove", "--sync", str(x + 1060 + step * 4), str(y + 340))
                time.sleep(0.1)
            run("xdotool", "mouseup", "1")
            if wait_until(lambda: stored_4() == file_action, timeout=20.0):
                break
            run("xdotool", "key", "Escape")  # a drag the display still holds ends
            time.sleep(2.0)
        if stored_4() != file_action or not hovered:
            self.screenshot()
        self.assertTrue(hovered, "the drop zone did not light up while the file was over it")
        self.assertEqual(stored_4(), file_action)
        self.assertEqual(listed_4()["tap"], file_action)
        validated = self.cli(env, "config", "validate")
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)


    def test_a_remote_added_through_the_add_device_dialog_with_the_receiver(self):
        """A user without remotes adds one (Chinese page at 1280 x 840, places measured on that page): "+ 添加设备",
        "选择物理遥控器 →" lists the plugged-in receiver already chosen, "下一步" starts the connection test with
        learn mode on for it, one clean press and release on the remote confirms it; "下一步：照片学键", a photo chosen
        in the file chooser, a key clicked on it and pressed on the remote learn that key, and "完成创建" saves the
        new remote, active, on the receiver and its microphone, with the photo and the learned key. The receiver
        is the stand-in's (ZENTRAVOX_SIM_USB_RECEIVER) and its keys come from the test playing the helper daemon."""
        home = os.path.join(self.dir.name, "home")
        os.makedirs(home)
        daemon = HelperDaemon(os.path.join(self.dir.name, "helper.sock"))
        self.addCleanup(daemon.close)
        # WebKit's sandbox on, as a machine may run it (bubblewrap gives the page's process a /tmp of its own):
        # the photo chosen under /tmp still reaches the page.
        env = {"HOME": home, "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8",
               "ZENTRAVOX_SIM_HELPER_SOCKET": daemon.path, "ZENTRAVOX_SIM_HELPER_UID": str(os.getuid()),
               "ZENTRAVOX_SIM_USB_RECEIVER": "1", "WEBKIT_FORCE_SANDBOX": "1", **chooser_once_typed_into(home)}
        self.write_library({"version": 2, "active": "", "remotes": [],
                            "settings": {"onboarding_completed": True, "language": "zh-CN"}})
        learn_log = os.path.join(home, "Library", "Application Support", "Zentravox", "logs", "learn.log")

        def log_lines():
            return read_text(learn_log).splitlines() if os.path.exists(learn_log) else []

        process = self.start(env=env)
        window = self.drawn_main_window(process)
        x, y, _, _ = geometry(window)

        def step(place, shown, what, tries=3, timeout=15.0):
            """Clicks `place` until `shown()` (a click the page was too busy to take is given again)."""
            for _ in range(tries):
                run("xdotool", "mousemove", "--sync", str(x + place[0]), str(y + place[1]), "click", "1")
                if wait_until(shown, timeout=timeout):
                    return
            self.screenshot()
            self.fail(f"{what} did not show")

        # The dialog's backdrop dims the sidebar; the receiver's entry is tinted as the chosen one.
        step((1203, 37), lambda: near(pixel(x + 8, y + 8), 0x9A9B9E, step=12), "the add-device dialog")
        step((371, 511), lambda: near(pixel(x + 600, y + 340), 0xE3ECFD, step=8), "the receiver's entry")
        learn_on = 'learn on target=Some((Some(1046), Some(1538), Some("usb"), None))'
        step((1133, 606), lambda: any(line.endswith(learn_on) for line in log_lines()), "the connection test",
             timeout=20.0)
        # Learn mode switches the receiver's client on; it connects after its settle times.
        self.require(daemon.wait_session(90.0), "the receiver's client did not connect")

        def confirmed():  # the test's box turns green
            return tinted(x + 100, y + 300, 30, 120, 0x1F9D55, step=16)

        self.require(act_until(lambda: daemon.tap("ok"), confirmed), log_lines())
        self.assertTrue(any(line.endswith("key hid:7:40 down from usb_direct:0416:0602") for line in log_lines()),
                        log_lines())
        # "完成创建" stands out in blue once the photo step shows.
        step((1098, 581), lambda: near(pixel(x + 1100, y + 489), 0x2F6FED, step=16), "the photo step")

        # The photo: a dark remote with one light round key, chosen in the file chooser as a user would.
        run("convert", "-size", "300x600", "xc:#30343A", "-fill", "#D0D0D0", "-draw", "circle 150,150 150,190",
            os.path.join(home, "remote.png"))

        step((168, 377), file_chooser_open, "the file chooser", timeout=20.0)  # "选择遥控器照片…"
        time.sleep(2.0)
        type_into_file_chooser("~/remote.png")
        self.require(not file_chooser_open(), "the file chooser did not take the photo's path")

        # Two questions over the photo, each with its blue button: whether the remote has a voice key
        # ("没有语音键" beside the wide "有语音键，先标位置"), then the introduction ("继续，开始录入"), after which
        # learn mode is on again.
        def voice_question():
            return near(pixel(x + 695, y + 473), 0x2F6FED, step=16)

        def introduction():
            return not voice_question() and near(pixel(x + 717, y + 463), 0x2F6FED, step=16)

        self.require(wait_until(voice_question, timeout=30.0), "the voice-key question did not show")
        step((625, 473), introduction, "the introduction to learning")
        learn_ons = sum(line.endswith(learn_on) for line in log_lines())
        step((775, 473), lambda: sum(line.endswith(learn_on) for line in log_lines()) > learn_ons,
             "learn mode for the photo")

        def learned():  # the green line "已学会「确定」…" over the list of learned keys
            return tinted(x + 790, y + 195, 350, 20, 0x1F9D55, step=16)

        # The light key on the photo is clicked, then pressed on the remote (the receiver's client connects
        # again now that learn mode is back on).
        for _ in range(3):
            run("xdotool", "mousemove", "--sync", str(x + 250), str(y + 286), "click", "1")
            time.sleep(1.5)
            self.require(daemon.wait_session(90.0), "the receiver's client did not connect again")
            try:
                daemon.tap("ok")
            except RuntimeError:  # the client went away between the two; it comes back
                continue
            if wait_until(learned, timeout=20.0):
                break
        self.require(learned(), log_lines())

        def remotes():
            try:
                return json.loads(self.cli(env, "--json", "remotes", "list").stdout).get("remotes", [])
            except ValueError:
                return []

        step((1126, 741), remotes, "the new remote", timeout=30.0)  # "完成创建" under the photo
        listed = remotes()
        self.assertEqual([(r["name"], r["active"], r["connections"], r["profiles"]) for r in listed],
                         [("专用 USB 接收器 (0416:0602)", True, [{"id": "0416:0602", "transport": "USB"}], 1)])
        self.assertRegex(listed[0]["id"], r"^remote-\d+$")
        stored = json.loads(read_text(os.path.join(self.config, "remotes.json")))
        self.assertEqual(stored["active"], listed[0]["id"])
        self.assertEqual(stored["remotes"][0]["voice"]["mic_source"], "remote")
        profile = stored["remotes"][0]["profiles"][0]
        self.assertTrue(profile["image"].startswith("iVBORw0KGgo"), profile["image"][:16])
        self.assertEqual([(b["name"], b["trigger"], b["role"]) for b in profile["buttons"]],
                         [("确定", "hid:7:40", "ok")])
        keys = json.loads(self.cli(env, "--json", "keys", "list").stdout)["keys"]
        self.assertEqual([(k["name"], k["code"]) for k in keys], [("确定", "hid:7:40")])
        # The dialog closed with the remote saved, and learn mode went off with it.
        self.assertTrue(wait_until(lambda: near(pixel(x + 8, y + 8), LIGHT_SIDEBAR)), pixel(x + 8, y + 8))
        self.assertTrue(wait_until(lambda: log_lines()[-1].endswith("learn off target=None")), log_lines())
        validated = self.cli(env, "config", "validate")
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)
        self.assert_no_toolkit_criticals(process)  # keys typed into the chooser

    def test_a_backup_restored_from_the_setup_guide_replaces_the_empty_library(self):
        """A first start without remotes opens the setup guide at "Add Remote"; its "Import Backup…" opens the
        file chooser, which refuses a name that is no file, and a whole-library backup chosen there is imported at
        once (English page, 1280 x 840)."""
        home = os.path.join(self.dir.name, "home")
        os.makedirs(home)
        backup = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "demo-backup.json")
        with open(backup, "rb") as src, open(os.path.join(home, "zx-restore.json"), "wb") as dst:
            dst.write(src.read())
        env = {"HOME": home, "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "LANGUAGE": "en", **chooser_once_typed_into(home)}
        cli = os.path.join(os.path.dirname(PROGRAM), "apps", "cli", "zentravox-cli")
        os.remove(os.path.join(self.config, "remotes.json"))
        process = self.start(env=env)
        # The guide's backdrop dims the sidebar at once, so the page counts as drawn when the guide shows.
        window = wait_until(lambda: main_window(process.pid))
        self.assertIsNotNone(window, "the main window did not appear")
        x, y, _, _ = geometry(window)
        # The left edge of the guide's blue "+ Add Remote" button, beside "Import Backup…".
        shown = wait_until(lambda: near(pixel(x + 1062, y + 493), 0x2F6FED, step=24), timeout=60.0)
        if not shown and os.environ.get("ZX_GUI_SCREENSHOT"):
            run("import", "-window", "root", os.environ["ZX_GUI_SCREENSHOT"])
        self.assertTrue(shown, f"the setup guide did not open at its remote step: {pixel(x + 1062, y + 493)}")
        run("xdotool", "mousemove", "--sync", str(x + 988), str(y + 493), "click", "1")
        chooser = wait_until(file_chooser_open)
        self.assertTrue(chooser, "the file chooser did not open")
        time.sleep(2.0)

        # A name that is no file keeps the chooser open (over a box saying why) instead of handing the page a
        # file it cannot read.
        run("xdotool", "key", "ctrl+l")
        time.sleep(0.5)
        run("xdotool", "type", "--delay", "0", "~/no-such-backup.json")
        time.sleep(2.0)
        run("xdotool", "key", "Return")
        time.sleep(5.0)
        self.require(file_chooser_open(), "the chooser took a name that is no file")
        run("xdotool", "key", "Return")  # closes the box
        time.sleep(1.0)
        type_into_file_chooser("~/zx-restore.json")
        if file_chooser_open() and os.environ.get("ZX_GUI_SCREENSHOT"):
            run("import", "-window", "root", os.environ["ZX_GUI_SCREENSHOT"])
        self.assertFalse(file_chooser_open(), "the file chooser did not take the backup's path")

        def remotes():
            out = subprocess.run([cli, "--config-dir", self.config, "--json", "remotes", "list"], capture_output=True,
                                 text=True, env={**os.environ, **env}).stdout
            try:
                return json.loads(out).get("remotes", [])
            except ValueError:
                return []

        listed = wait_until(remotes, timeout=60.0)
        if not listed and os.environ.get("ZX_GUI_SCREENSHOT"):
            run("import", "-window", "root", os.environ["ZX_GUI_SCREENSHOT"])
        self.assertEqual([(r["id"], r["name"], r["active"]) for r in listed], [("demo-remote", "客厅遥控器", True)])
        validated = subprocess.run([cli, "--config-dir", self.config, "config", "validate"], capture_output=True,
                                   text=True, env={**os.environ, **env})
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)
        self.assert_no_toolkit_criticals(process)  # keys typed into the chooser and its refusal box

    def test_the_setup_guide_holds_the_keyboard_focus_and_gives_it_back(self):
        """The settings page in Chinese at 1280 x 840 (places measured on that page): "打开上手引导" opens the
        setup guide above the page. Tab then Space stay inside the guide, so "登录后自动启动", the control after
        the guide's opener on the page, is not switched on behind it. Escape closes the guide and the focus is
        back on its opener: Tab then Space now reach that switch and the login item is written."""
        home = os.path.join(self.dir.name, "home")
        os.makedirs(home)
        env = {"HOME": home, "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}
        login_item = os.path.join(home, "Library", "LaunchAgents", "org.zentravox.desktop.plist")
        self.write_library(two_remotes("light"))
        process = self.start(env=env)
        window = self.drawn_main_window(process)
        x, y, _, _ = geometry(window)

        def guide_shown():  # its backdrop dims the sidebar
            return near(pixel(x + 8, y + 8), 0x9A9B9E, step=12)

        run("xdotool", "mousemove", "--sync", str(x + 100), str(y + 209), "click", "1")  # "通用设置"
        time.sleep(1.5)

        def open_guide():
            run("xdotool", "mousemove", "--sync", str(x + 1187), str(y + 792), "click", "1")  # "打开上手引导"

        self.require(act_until(open_guide, guide_shown, timeout=15.0), "the setup guide did not open")
        run("xdotool", "key", "Tab")
        time.sleep(0.5)
        run("xdotool", "key", "space")
        time.sleep(3.0)
        self.assertFalse(os.path.exists(login_item), "Tab and Space in the guide switched the login item behind it")
        run("xdotool", "key", "Escape")
        self.require(wait_until(lambda: near(pixel(x + 8, y + 8), LIGHT_SIDEBAR)), "Escape did not close the guide")
        run("xdotool", "key", "Tab")
        time.sleep(0.5)
        run("xdotool", "key", "space")
        self.require(wait_until(lambda: os.path.exists(login_item)), "the focus did not come back to the guide's opener")

    def test_the_setup_banner_keeps_its_action_on_one_line(self):
        """A first start without remotes, English page at 1280 x 840 (places measured on that page): Escape
        closes the setup guide that opened by itself, and the sidebar's banner "1 setup step(s) left" keeps
        "Finish →" on one line (the real window's text is wider than Chromium's and wrapped it)."""
        home = os.path.join(self.dir.name, "home")
        os.makedirs(home)
        env = {"HOME": home, "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "LANGUAGE": "en"}
        os.remove(os.path.join(self.config, "remotes.json"))
        process = self.start(env=env)
        window = wait_until(lambda: main_window(process.pid), timeout=90.0)
        self.assertIsNotNone(window, "the main window did not appear")
        x, y, _, _ = geometry(window)
        self.require(wait_until(lambda: near(pixel(x + 8, y + 8), 0x9A9B9E, step=12), timeout=90.0),
                     "the setup guide did not open")
        run("xdotool", "key", "Escape")
        self.require(wait_until(lambda: near(pixel(x + 8, y + 8), LIGHT_SIDEBAR)), "Escape did not close the guide")
        time.sleep(1.0)
        # The banner's right part, inside its border: one line of text is some 12 rows high, two are 30.
        rows = dark_rows(x + 150, y + 486, 80, 52)
        self.require(rows and rows[-1] - rows[0] <= 16, f"the banner's action is not on one line: rows {rows}")


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
