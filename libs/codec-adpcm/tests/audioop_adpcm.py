#!/usr/bin/python3
"""Reference IMA ADPCM decoding through Python's audioop (Debian python3 3.11), for the tests.

decode <in> <out> <predictor> <index>: decodes the bytes of <in> (high nibble first) from the given
state and writes the samples as 16-bit little-endian, then the final predictor and index as two more
16-bit values.
encode <pcm> <out>: encodes 16-bit little-endian PCM from state (0, 0) and writes the ADPCM bytes.
"""
import struct
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import audioop  # noqa: E402


def main():
    mode = sys.argv[1]
    data = open(sys.argv[2], "rb").read()
    if mode == "decode":
        samples, (predictor, index) = audioop.adpcm2lin(data, 2, (int(sys.argv[4]), int(sys.argv[5])))
        if sys.byteorder != "little":
            samples = audioop.byteswap(samples, 2)
        open(sys.argv[3], "wb").write(samples + struct.pack("<hh", predictor, index))
    elif mode == "encode":
        if sys.byteorder != "little":
            data = audioop.byteswap(data, 2)
        encoded, _ = audioop.lin2adpcm(data, 2, (0, 0))
        open(sys.argv[3], "wb").write(encoded)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
