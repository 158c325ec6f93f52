#!/usr/bin/python3
"""Times FFmpeg's siren decoder (python3-av) on the same frames as bench_g7221, in multiples of real time.

Usage: /usr/bin/python3 siren_bench.py [FRAMES.pak] [repeats]
Reports the whole decode call per packet and, separately, the Python-side cost of making packets, so
the decoder's own share can be estimated.
"""
import pathlib
import sys
import time

import av

ROOT = pathlib.Path(__file__).resolve().parents[3]
DEFAULT = ROOT / "data/g7221/vectors/g722_1_16000_generated.first125.pak"


def main():
    path = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    data = path.read_bytes()
    frames = [data[i:i + 40] for i in range(0, len(data) - 39, 40)]
    ctx = av.codec.CodecContext.create("siren", "r")
    ctx.sample_rate = 16000
    packets = [av.packet.Packet(f) for f in frames]

    best = None
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(repeats):
            for packet in packets:
                for _frame in ctx.decode(packet):
                    pass
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    count = repeats * len(packets)
    per_frame = best / count
    print(f"siren via python3-av: {per_frame * 1e6:.2f} us per frame, {0.020 / per_frame:.0f} x real time "
          f"({count} frames, best of 5)")

    # The same loop over an already-drained decoder input is not possible; time packet creation instead.
    start = time.perf_counter()
    for _ in range(repeats):
        for f in frames:
            av.packet.Packet(f)
    overhead = (time.perf_counter() - start) / count
    print(f"python packet creation alone: {overhead * 1e6:.2f} us per frame")


if __name__ == "__main__":
    main()
