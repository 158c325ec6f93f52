"""Our QR encoder against a reference encoder (python3-qrcode, same version and mask) and a reader
(rsvg-convert, then zbarimg): the symbols match module for module and read back as the URIs."""

import json
import os
import subprocess
import tempfile
import unittest

import qrcode
import qrcode.util

from phone_e2e import QR_TOOL, TOKEN, TestServer


def our_symbols(texts):
    out = subprocess.run([QR_TOOL], input="\n".join(texts) + "\n", capture_output=True, text=True, check=True,
                         timeout=120)
    return [json.loads(line) for line in out.stdout.splitlines()]


def reference_rows(text, version, mask):
    code = qrcode.QRCode(version=version, error_correction=qrcode.constants.ERROR_CORRECT_M, border=0,
                         mask_pattern=mask)
    code.add_data(qrcode.util.QRData(text.encode(), mode=qrcode.util.MODE_8BIT_BYTE))
    code.make(fit=False)
    return ["".join("1" if m else "0" for m in row) for row in code.get_matrix()]


def uris():
    # Lengths chosen to land on every version 1 to 10 (and the edges of some).
    out = []
    for length in [14, 20, 30, 40, 50, 62, 70, 84, 100, 106, 120, 134, 150, 154, 170, 180, 190, 200, 210, 213]:
        base = "quobble://192.168.1.%d:8765?token=" % (length % 250)
        out.append(base + ("0123456789abcdef" * 20)[: max(0, length - len(base))] if length > len(base) else
                   ("q://1.2.3.4:1" + "x" * 20)[:length])
    return out


class QrTest(unittest.TestCase):
    def test_pairing_uri_symbol(self):
        symbol = our_symbols(["quobble://192.168.1.20:8765?token=0123456789abcdef"])[0]
        self.assertEqual(symbol["version"], 4)
        svg = symbol["svg"]
        self.assertIn('viewBox="0 0 41 41"', svg)
        self.assertIn('<rect width="41" height="41" fill="#ffffff"/>', svg)
        self.assertIn('<path d="M4,4h1v1h-1zM5,4h1v1h-1z', svg)

    def test_matches_the_reference_and_reads_back(self):
        texts = uris()
        symbols = our_symbols(texts)
        self.assertEqual(sorted({s["version"] for s in symbols}), list(range(1, 11)))
        with tempfile.TemporaryDirectory() as scratch:
            for text, symbol in zip(texts, symbols):
                with self.subTest(text=text, version=symbol["version"]):
                    self.assertEqual(symbol["rows"], reference_rows(text, symbol["version"], symbol["mask"]))
                    svg_path = os.path.join(scratch, "code.svg")
                    png_path = os.path.join(scratch, "code.png")
                    with open(svg_path, "w", encoding="utf-8") as f:
                        f.write(symbol["svg"])
                    subprocess.run(["rsvg-convert", "-w", "400", "-h", "400", "-o", png_path, svg_path], check=True,
                                   timeout=60)
                    read = subprocess.run(["zbarimg", "--raw", "-q", png_path], capture_output=True, text=True,
                                          timeout=60)
                    self.assertEqual(read.stdout.rstrip("\n"), text)

    def test_length_limit(self):
        small, large = our_symbols(["a" * 213, "a" * 214])
        self.assertEqual(small["version"], 10)
        self.assertEqual(large, {"svg": ""})

    def test_server_status_carries_the_code_of_its_uri(self):
        server = TestServer()
        try:
            status = server.status
            self.assertTrue(status["pair_uri"].endswith(":%d?token=%s" % (server.port, TOKEN)))
            self.assertEqual(status["qr_svg"], our_symbols([status["pair_uri"]])[0]["svg"])
        finally:
            server.close()


if __name__ == "__main__":
    unittest.main()
