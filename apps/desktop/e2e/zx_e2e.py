"""End-to-end harness: the real zentravox-desktop, started headless, driven from outside.

What a case gets (see CONTRIBUTING.md, "End-to-end tests"):
- `Desktop`: the built program with a temporary HOME and --config-dir, its real clock and threads, and the
  Linux stand-ins' test hooks pointed into the case's scratch folder:
    ZENTRAVOX_SIM_EVENT_LOG     every posted key/mouse event and every event emitted to the front end,
                                one JSON line each (read back with `events()`, `keys()`, `hud()`)
    ZENTRAVOX_SIM_TOOL_ROOT     system tools run from a folder of recording scripts ("/usr/bin/hidutil"
                                appends its arguments to `hidutil_calls()`)
    ZENTRAVOX_SIM_HELPER_SOCKET / ZENTRAVOX_SIM_HELPER_UID
                                the USB receiver client connects to `HelperDaemon` instead of the root
                                daemon's socket, accepting a peer of the test's own user
    ZENTRAVOX_SIM_USB_RECEIVER  the device registry lists the receiver as plugged in
    ZENTRAVOX_SIM_SCENE         the running and front applications and their accessibility trees
                                (`set_scene`; the front application switches when it is rewritten); what
                                the program does to the trees (focusing, pressing) goes to the event log
                                (`ax_actions()`)
    ZENTRAVOX_SIM_BLE_DONGLE    (with `ble_dongle=True`) the Bluetooth LE host finds a simulated dongle, with a
                                keys-only remote at SIM_BLE_REMOTE that presses and releases "hid:12:233" a
                                second after its keys are switched on
  `status()` asks the running program over the control channel with zentravox-cli.
- `HelperDaemon`: plays the helper daemon on its socket (helper socket protocol, one JSON object per line):
  answers pings, sends the receiver's report descriptor and "ready", then the key reports a case asks for,
  at real times (`press`, `tap`).
- `Phone`: a phone on a plain loopback socket speaking the phone server's WebSocket protocol (masked
  client frames, JSON messages): `pair`, `request`, `message`, `is_closed`. `stalled_phone(port)`: an
  unpaired peer that floods pings and never reads, until the server's writes to it wait.
- `free_port()`: a loopback TCP port nobody listens on at the moment.
- `wait_for`: polls with generous windows; cases assert orders and wide windows, never tight timings.

The programs come from the environment (ctest sets them): ZX_DESKTOP_PROGRAM, ZX_CLI_PROGRAM.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# The phone server's own harness holds the WebSocket client on a plain socket.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "libs", "phone-remote", "e2e"))
from phone_e2e import RawClient, text_frame, upgrade_request  # noqa: E402

DESKTOP = os.environ.get("ZX_DESKTOP_PROGRAM", "zentravox-desktop")
CLI = os.environ.get("ZX_CLI_PROGRAM", "zentravox-cli")

# Windows: sanitizer builds on a loaded machine are slow to start and to answer.
START_WINDOW_S = 60.0
SESSION_WINDOW_S = 60.0  # the receiver client connects ~8 s after start (its settle times)
EVENT_WINDOW_S = 15.0

# The receiver's keyboard interface: report id 1, modifiers, reserved, six key usages.
KEYBOARD_DESCRIPTOR = (
    "05010906a1018501050719e029e71500250175019508810295017508810195067508150026ff0019002aff008100c0"
)
KEYBOARD_INTERFACE = 1

# Keyboard usages (HID page 7) of the keys the cases press.
USAGE = {
    "a": 0x04, "d": 0x07, "m": 0x10, "n": 0x11, "p": 0x13, "q": 0x14, "t": 0x17,
    "right": 0x4F, "left": 0x50, "down": 0x51, "up": 0x52, "ok": 0x28, "back": 0x29,
    "1": 0x1E, "2": 0x1F, "3": 0x20, "4": 0x21, "5": 0x22, "6": 0x23, "7": 0x24, "8": 0x25,
    "9": 0x26, "0": 0x27,
}

# macOS virtual key codes of the letters the bindings post.
KEY_CODE = {"a": 0, "b": 11, "c": 8, "d": 2}

# The simulated dongle's remote (ZENTRAVOX_SIM_BLE_DONGLE).
SIM_BLE_REMOTE = "C1:B2:A3:94:85:76"

RECEIVER_VENDOR = 0x0416
RECEIVER_PRODUCT = 0x0602

EVENT_KEY_DOWN = 10
EVENT_MOUSE_MOVED = 5
EVENT_SCROLL_WHEEL = 22

# macOS virtual key codes of the page keys.
KEY_CODE_PAGE_UP = 116
KEY_CODE_PAGE_DOWN = 121


def wait_for(predicate, timeout_s=EVENT_WINDOW_S, interval_s=0.05):
    """Polls `predicate` until it gives a true value (returned) or `timeout_s` passes (None)."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval_s)


def shortcut(*keys):
    return {"kind": "shortcut", "keys": list(keys)}


def button(button_id, key, action=None, double_action=None, long_action=None, role=None):
    entry = {"id": button_id, "name": button_id, "trigger": "hid:7:%d" % USAGE[key]}
    if role is not None:
        entry["role"] = role
    if action is not None:
        entry["action"] = action
    if double_action is not None:
        entry["double_action"] = double_action
    if long_action is not None:
        entry["long_action"] = long_action
    return entry


def receiver_library(buttons, profile_count=1):
    """A library whose active remote is the USB receiver's, with `buttons` in each of its profiles (the
    first one active)."""
    profiles = [{"id": "e2e-profile" if i == 0 else "e2e-profile-%d" % (i + 1), "name": "e2e %d" % (i + 1),
                 "buttons": buttons} for i in range(profile_count)]
    return {
        "version": 2,
        "remotes": [{
            "id": "e2e-remote",
            "name": "e2e",
            "connections": [{"transport": "USB", "vendor": RECEIVER_VENDOR, "product": RECEIVER_PRODUCT}],
            "active_profile_id": "e2e-profile",
            "profiles": profiles,
        }],
        "active": "e2e-remote",
        "settings": {},
    }


def keyboard_report(usage=0):
    return "0100%02x%02x0000000000" % (0, usage)


class HelperDaemon:
    """Plays the helper daemon: one session at a time on `path`, lines in the helper socket protocol."""

    def __init__(self, path):
        self.path = path
        self._server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._server.bind(path)
        self._server.listen(4)
        self._lock = threading.Lock()
        self._client = None
        self._ready = threading.Event()
        self.requests = []  # every request line the client sent, parsed
        self._closed = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._closed:
            try:
                client, _ = self._server.accept()
            except OSError:
                return
            self._send_on(client, {"type": "descriptor", "interface": KEYBOARD_INTERFACE,
                                   "hex": KEYBOARD_DESCRIPTOR})
            self._send_on(client, {"type": "ready", "interfaces": 4, "audio": True})
            with self._lock:
                self._client = client
            self._ready.set()
            self._read(client)
            with self._lock:
                self._client = None
            self._ready.clear()
            client.close()

    def _read(self, client):
        pending = b""
        while True:
            try:
                data = client.recv(4096)
            except OSError:
                return
            if not data:
                return
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                try:
                    request = json.loads(line)
                except ValueError:
                    continue
                with self._lock:
                    self.requests.append(request)
                if request.get("type") == "ping":
                    self._send_on(client, {"type": "pong", "version": 1, "keys_ready": True,
                                           "voice_ready": True})

    def _send_on(self, client, event):
        data = (json.dumps(event, separators=(",", ":")) + "\n").encode()
        with self._lock:
            try:
                client.sendall(data)
            except OSError:
                pass

    def wait_session(self, timeout_s=SESSION_WINDOW_S):
        """True once the program's client has connected and been sent "ready"."""
        return self._ready.wait(timeout_s)

    def send(self, event):
        with self._lock:
            client = self._client
        if client is None:
            raise RuntimeError("no client connected to the helper socket")
        self._send_on(client, event)

    def report(self, usage):
        self.send({"type": "report", "interface": KEYBOARD_INTERFACE, "hex": keyboard_report(usage)})

    def press(self, key, hold_s):
        """Key down, `hold_s` of real time, key up."""
        self.report(USAGE[key])
        time.sleep(hold_s)
        self.report(0)

    def tap(self, key):
        self.press(key, 0.05)

    def close(self):
        self._closed = True
        try:
            self._server.close()
        except OSError:
            pass
        with self._lock:
            if self._client is not None:
                try:
                    self._client.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


class Desktop:
    """The real program, headless, in a scratch folder of its own."""

    def __init__(self, library=None, helper=True, ble_dongle=False):
        self.ble_dongle = ble_dongle
        self.root = tempfile.mkdtemp(prefix="zx-e2e-")
        self.home = os.path.join(self.root, "home")
        self.config_dir = os.path.join(self.root, "config")
        self.tools = os.path.join(self.root, "tools")
        self.event_log = os.path.join(self.root, "events.jsonl")
        self.hidutil_log = os.path.join(self.root, "hidutil.log")
        self.socket_path = os.path.join(self.root, "helper.sock")
        self.output_path = os.path.join(self.root, "output.txt")
        self.scene_path = os.path.join(self.root, "scene.json")
        for folder in (self.home, self.config_dir, os.path.join(self.tools, "usr", "bin")):
            os.makedirs(folder)
        self._write_tool("hidutil", 'printf "%%s\\n" "$*" >> "%s"\n' % self.hidutil_log)
        if library is not None:
            with open(os.path.join(self.config_dir, "remotes.json"), "w", encoding="utf-8") as out:
                json.dump(library, out, ensure_ascii=False)
        self.daemon = HelperDaemon(self.socket_path) if helper else None
        self.process = None

    def _write_tool(self, name, body):
        path = os.path.join(self.tools, "usr", "bin", name)
        with open(path, "w", encoding="utf-8") as out:
            out.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)

    def environment(self):
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update({
            "HOME": self.home,
            "ZENTRAVOX_SIM_EVENT_LOG": self.event_log,
            "ZENTRAVOX_SIM_TOOL_ROOT": self.tools,
            "ZENTRAVOX_SIM_HELPER_SOCKET": self.socket_path,
            "ZENTRAVOX_SIM_HELPER_UID": str(os.getuid()),
            "ZENTRAVOX_SIM_USB_RECEIVER": "1",
            "ZENTRAVOX_SIM_SCENE": self.scene_path,
        })
        if self.ble_dongle:
            env["ZENTRAVOX_SIM_BLE_DONGLE"] = "1"
        return env

    def set_scene(self, scene):
        """Writes the stand-ins' scene whole ({"running", "front", "accessibility"}); the trees are read at
        start, the running and front applications again on every change."""
        temporary = self.scene_path + ".new"
        with open(temporary, "w", encoding="utf-8") as out:
            json.dump(scene, out, ensure_ascii=False)
        os.replace(temporary, self.scene_path)

    def write_config(self, name, value):
        """Writes a file of the configuration folder (before start, or before asking for a reload)."""
        with open(os.path.join(self.config_dir, name), "w", encoding="utf-8") as out:
            json.dump(value, out, ensure_ascii=False)

    def write_tool(self, name, body):
        """A system tool the program runs ("/usr/bin/<name>"), as a shell script body."""
        self._write_tool(name, body)

    def start(self, as_background_job=False):
        """Starts the program; `as_background_job`: with SIGINT ignored, as `program &` in a script."""
        ignore_sigint = (lambda: signal.signal(signal.SIGINT, signal.SIG_IGN)) if as_background_job else None
        # A file, not a pipe: a long run must never block on output nobody reads.
        with open(self.output_path, "wb") as output:
            self.process = subprocess.Popen([DESKTOP, "--config-dir", self.config_dir], env=self.environment(),
                                            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                            preexec_fn=ignore_sigint)
        return self

    def cli(self, *args):
        return subprocess.run([CLI, "--config-dir", self.config_dir, *args], env=self.environment(),
                              capture_output=True, text=True, timeout=60, check=False)

    def status(self):
        """The running program's live status (parsed), or None when the control channel does not answer."""
        run = self.cli("--json", "status")
        try:
            return json.loads(run.stdout)
        except ValueError:
            return None

    def wait_online(self, timeout_s=START_WINDOW_S):
        def online():
            if self.process.poll() is not None:
                raise AssertionError("the program ended while starting: %s" % self.output())
            status = self.status()
            return status is not None and status.get("mode") == "online"
        return wait_for(online, timeout_s, interval_s=0.1) is not None

    def terminate(self, sig=signal.SIGTERM, timeout_s=60.0):
        """Sends `sig` and waits for the exit; the exit status (negative: ended by a signal)."""
        self.process.send_signal(sig)
        return self.process.wait(timeout=timeout_s)

    def output(self):
        """What the program wrote to its standard output and error so far."""
        try:
            with open(self.output_path, "rb") as output:
                return output.read().decode(errors="replace")
        except FileNotFoundError:
            return 

    # ---- What the program did ------------------------------------------------------------------------

    def events(self):
        """Every line of the event log so far, parsed, in order."""
        try:
            with open(self.event_log, encoding="utf-8") as log:
                lines = log.read().splitlines()
        except FileNotFoundError:
            return []
        events = []
        for line in lines:
            try:
                events.append(json.loads(line))
            except ValueError:
                pass  # a line still being written
        return events

    def keys(self):
        """The letters of the posted key-down events, in order (unknown codes as "#<code>")."""
        names = {code: name for name, code in KEY_CODE.items()}
        return [names.get(event["key_code"], "#%d" % event["key_code"])
                for event in self.events() if event.get("type") == EVENT_KEY_DOWN]

    def pointer_moves(self):
        return [event for event in self.events() if event.get("type") == EVENT_MOUSE_MOVED]

    def notifications(self, kind=None):
        """The engine's notifications emitted to the front end ("zentravox://event"), with "wall_ms"."""
        found = []
        for event in self.events():
            if event.get("emit") != "zentravox://event" or not isinstance(event.get("payload"), dict):
                continue
            payload = dict(event["payload"])
            payload["wall_ms"] = event["wall_ms"]
            if kind is None or payload.get("type") == kind:
                found.append(payload)
        return found

    def hud(self):
        """The HUD snapshots shown, in order."""
        return self.notifications("hud_changed")

    def scrolls(self):
        """The posted pixel scroll-wheel events ("pixels", "x", "y")."""
        return [event for event in self.events()
                if event.get("type") == EVENT_SCROLL_WHEEL and "pixels" in event]

    def key_codes(self):
        """The key codes of every posted key-down event, in order."""
        return [event["key_code"] for event in self.events() if event.get("type") == EVENT_KEY_DOWN]

    def ax_actions(self):
        """What the program did to the stand-ins' accessibility trees: {"ax": "AXFocused=true" or an action,
        "element": the scene's node name, "result": 0 on success, "wall_ms"}."""
        return [event for event in self.events() if "ax" in event]

    def chat_focus_log(self):
        """The lines of "chat-focus.log" under the program's HOME."""
        path = os.path.join(self.home, "Library", "Application Support", "Zentravox", "logs", "chat-focus.log")
        try:
            with open(path, encoding="utf-8") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def hidutil_calls(self):
        try:
            with open(self.hidutil_log, encoding="utf-8") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.daemon is not None:
            self.daemon.close()
        if os.environ.get("ZX_E2E_KEEP"):
            print("kept", self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)


def key_blocking_removed(calls, vendor=RECEIVER_VENDOR, product=RECEIVER_PRODUCT):
    """True when the last hidutil call for the device sets an empty key mapping (no key blocked)."""
    matching = '"ProductID":%d,"VendorID":%d' % (product, vendor)
    for_device = [call for call in calls if matching in call]
    return bool(for_device) and '"UserKeyMapping":[]' in for_device[-1]


def key_blocking_applied(calls, vendor=RECEIVER_VENDOR, product=RECEIVER_PRODUCT):
    matching = '"ProductID":%d,"VendorID":%d' % (product, vendor)
    return any(matching in call and '"UserKeyMapping":[{' in call for call in calls)


# ---- A phone of the phone remote ---------------------------------------------------------------------

PHONE_TOKEN = "0123456789abcdef"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    """True when something accepts TCP connections on 127.0.0.1:`port`."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return True
    except OSError:
        return False


def stalled_phone(port, ping_bytes=400_000, send_wait_s=1.0, most_pings=400):
    """A peer anyone on the network could be: it upgrades, sends large "ping" messages unpaired and never
    reads, until the pongs fill the socket buffers and the server's own write of a pong waits on it (the
    peer's next send then times out). Gives the open socket; the caller closes it."""
    peer = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    peer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # before connecting: a small window
    peer.settimeout(EVENT_WINDOW_S)
    peer.connect(("127.0.0.1", port))
    peer.sendall(upgrade_request(port))
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = peer.recv(1)
        if not chunk:
            raise AssertionError("the upgrade was refused: %r" % head)
        head += chunk
    if not head.startswith(b"HTTP/1.1 101"):
        raise AssertionError("the upgrade was refused: %r" % head)
    ping = text_frame({"type": "ping", "data": {"t": "p" * ping_bytes}})
    peer.settimeout(send_wait_s)
    for _ in range(most_pings):
        try:
            peer.sendall(ping)
        except socket.timeout:
            return peer
    peer.close()
    raise AssertionError("the server kept reading")


class Phone(RawClient):
    """A WebSocket phone: the phone server's raw client, upgraded at once, pairing as "android"."""

    def __init__(self, port, timeout_s=EVENT_WINDOW_S):
        super().__init__(port, upgrade_request(port), timeout_s)
        head = self.read_until(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 101"):
            raise AssertionError("the upgrade was refused: %r" % head)

    def pair(self, client="android", token=PHONE_TOKEN, features=None):
        """Pairs; gives (the pairing hello, the ack, the full hello)."""
        first = self.message()
        data = {"token": token, "client": client}
        if features is not None:
            data["features"] = features
        self.send_json({"v": 2, "type": "client_hello", "id": "h1", "data": data})
        return first, self.message(), self.message()

    def request(self, kind, data, request_id):
        """Sends a request and gives the answer carrying its id (other messages are skipped)."""
        self.send_json({"v": 2, "type": kind, "id": request_id, "data": data})
        deadline = time.monotonic() + EVENT_WINDOW_S
        while time.monotonic() < deadline:
            answer = self.message()
            if answer.get("id") == request_id:
                return answer
        raise AssertionError("no answer to %s" % request_id)
