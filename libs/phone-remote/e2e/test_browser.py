"""A web page opened on this computer cannot drive the phone server: headless Chromium loads a page from
another loopback port whose script opens a WebSocket to the server; the upgrade is refused (Origin)."""

import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from phone_e2e import TestServer

PAGE = """<!doctype html><html><body><pre id="out">script did not run</pre><script>
const out = document.getElementById("out");
out.textContent = "connecting";
const ws = new WebSocket("ws://127.0.0.1:%d");
ws.onopen = () => { out.textContent = "opened"; };
ws.onmessage = (e) => { out.textContent = "message " + e.data; };
ws.onerror = () => { if (out.textContent === "connecting") out.textContent = "refused"; };
</script></body></html>"""


class BrowserTest(unittest.TestCase):
    def test_page_of_another_origin_never_opens(self):
        server = TestServer()
        scratch = tempfile.mkdtemp(prefix="zx-phone-browser-")
        try:
            with open(os.path.join(scratch, "index.html"), "w", encoding="utf-8") as f:
                f.write(PAGE % server.port)
            handler = lambda *a, **kw: http.server.SimpleHTTPRequestHandler(*a, directory=scratch, **kw)
            web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
            threading.Thread(target=web.serve_forever, daemon=True).start()
            try:
                page_url = "http://127.0.0.1:%d/index.html" % web.server_address[1]
                result = subprocess.run(
                    ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--user-data-dir=" + os.path.join(scratch, "profile"), "--virtual-time-budget=8000",
                     "--dump-dom", page_url],
                    capture_output=True, text=True, timeout=180)
            finally:
                web.shutdown()
            self.assertIn('<pre id="out">refused</pre>', result.stdout, result.stderr[-2000:])
            self.assertEqual(server.fresh_status()["clients"], [])
        finally:
            server.close()
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
