#!/usr/bin/env python3
"""Writes the seed corpora of the codec, command-line and control-channel fuzz targets.

Each seed is a well-formed input of the target's own framing (see the comment at the top of each fuzz
source), so the fuzzer and the ctest replay start from the paths real input takes. Run once when a
target's framing changes: /usr/bin/python3 tools/gen_fuzz_seeds.py
"""
import pathlib
import random

ROOT = pathlib.Path(__file__).resolve().parent.parent
VECTORS = ROOT / "data/g7221/vectors"


def write(folder, name, data):
    path = ROOT / folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def g7221():
    folder = "libs/codec-g7221/fuzz/corpus/fuzz_g7221"
    stream16 = (VECTORS / "g722_1_16000_generated.first125.pak").read_bytes()
    stream24 = (VECTORS / "g722_1_enc_out_24000_be.first125.pak").read_bytes()
    write(folder, "frames_16kbit_5", stream16[:40 * 5])
    write(folder, "frame_24kbit_1", stream24[:60])
    write(folder, "frame_16kbit_truncated", stream16[:23])
    write(folder, "silence_ones", b"\xff" * 40)


def ima_adpcm():
    folder = "libs/codec-adpcm/fuzz/corpus/fuzz_ima_adpcm"
    rng = random.Random(7)
    payload = bytes(rng.randrange(256) for _ in range(128))
    write(folder, "start_zero_low_first", b"\x00\x00\x00\x00" + payload)
    write(folder, "start_1000_step40_high_first_upsampled", (1000).to_bytes(2, "little") + bytes([40, 3]) + payload)
    write(folder, "step_index_above_range", b"\xff\x7f\xff\x00" + b"\x77\x88" * 16)


def msbc():
    frame_folder = "libs/codec-msbc/fuzz/corpus/fuzz_msbc_frame"
    rng = random.Random(11)
    body = bytes(rng.randrange(256) for _ in range(57))
    write(frame_folder, "patched_valid_header", b"\x01" + body)
    write(frame_folder, "raw_frame", b"\x00" + body)
    write(frame_folder, "short_frame", b"\x01" + body[:12])
    reports_folder = "libs/codec-msbc/fuzz/corpus/fuzz_msbc_reports"
    stream = b""
    for seq in range(4):
        # Control 0x81 | seq << 4: report id 6, header patched with sequence number `seq`.
        stream += bytes([0x81 | (seq << 4), 60]) + bytes(rng.randrange(256) for _ in range(60))
    write(reports_folder, "four_packets_in_sequence", stream)
    write(reports_folder, "reset_then_packet", b"\x00\x00" + bytes([0x81, 60]) + body + b"\x00\x00\x00")
    write(reports_folder, "split_reports", bytes([0x82, 30]) + body[:30] + bytes([0x83, 30]) + body[27:57] + b"\x00\x00\x00")


def cli():
    folder = "apps/cli/fuzz/corpus/cli_arguments_fuzz"
    commands = {
        "status_json": ["status", "--json"],
        "remotes_list": ["remotes", "list"],
        "remote_use": ["remote", "use", "客厅遥控器"],
        "keys_set": ["keys", "set", "--key", "ok", "--gesture", "double", "--action",
                     '{"kind":"shortcut","keys":["cmd","s"]}', "--dry-run"],
        "layers_set": ["layers", "set", "--app", "com.apple.Safari", "--key", "up", "--action", '"voice"'],
        "config_validate": ["config", "validate", "--config-dir", "/tmp/x"],
        "actions_kinds": ["actions", "kinds", "--json"],
    }
    for name, words in commands.items():
        write(folder, "args_" + name, b"\x00" + b"\x00".join(w.encode() for w in words))
    actions = {
        "shortcut": '{"kind":"shortcut","keys":["cmd","shift","4"]}',
        "text": '{"kind":"text","text":"你好\\n","enter":true}',
        "grid": '{"kind":"grid","target":"面板","cells":[]}',
        "macro": '{"kind":"macro","target":"m","steps":[{"action":{"kind":"common","target":"copy"},"delay_ms":100}]}',
        "repeat_single": '"repeat_single"',
        "duplicate_key": '{"kind":"text","kind":"none"}',
    }
    for name, text in actions.items():
        write(folder, "action_" + name, b"\x01" + text.encode())


def channel():
    folder = "libs/runtime/fuzz/corpus/channel_reply_fuzz"
    write(folder, "channel_file", b"\x00" + b'{"port":48123,"token":"0f1e2d3c","pid":4242}')
    write(folder, "channel_file_duplicate", b"\x00" + b'{"port":1,"port":2,"token":"t","pid":1}')
    write(folder, "reply_ok", b"\x01" + b'{"ok":true,"payload":{"reloaded":true}}\n')
    write(folder, "reply_refused", b"\x01" + '{"ok":false,"payload":{"error":"已拒绝"}}\n'.encode())
    write(folder, "reply_without_newline", b"\x01" + b'{"ok":true,"payload":null}')


def main():
    g7221()
    ima_adpcm()
    msbc()
    cli()
    channel()


if __name__ == "__main__":
    main()
