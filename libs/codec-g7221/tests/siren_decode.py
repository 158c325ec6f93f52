#!/usr/bin/python3
"""Decodes plain G.722.1 frames with FFmpeg's siren decoder (python3-av), for the cross-check.

Usage: siren_decode.py FRAMES FRAME_BYTES OUTPUT
Writes, per input frame, one float32 flag (1 decoded, 0 rejected) and 320 float32 samples (little-endian).
"""
import struct
import sys

import av


def main():
    frames_path, frame_bytes, output_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    data = open(frames_path, "rb").read()
    ctx = av.codec.CodecContext.create("siren", "r")
    ctx.sample_rate = 16000
    out = bytearray()
    for at in range(0, len(data) - frame_bytes + 1, frame_bytes):
        samples = []
        try:
            for frame in ctx.decode(av.packet.Packet(data[at:at + frame_bytes])):
                plane = bytes(frame.planes[0])[:4 * frame.samples]
                samples += struct.unpack("<%df" % frame.samples, plane)
        except av.error.FFmpegError:
            samples = []
        ok = len(samples) == 320
        out += struct.pack("<f", 1.0 if ok else 0.0)
        out += struct.pack("<320f", *(samples if ok else [0.0] * 320))
    open(output_path, "wb").write(out)


if __name__ == "__main__":
    main()
