"""A web page opened on this computer cannot drive the phone server: headless Chromium loads a page from
another loopback port whose script opens a WebSocket to the server; the upgrade is refused (Origin), and
the page reports what its socket did back to the page's own server."""

import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from phone_e2e import START_WINDOW_S, TestServer, wait_for

PAGE = """<!doctype html><html><body><script>
const report = (what) => fetch("/result?" + what);
const ws = new WebSocket("ws://127.0.0.1:%d");
ws.onopen = () => report("opened");
ws.onmessage = () => report("message");
ws.onerror = () => report("refused");
</script></body></html>"""


class BrowserTest(unittest.TestCase):
    def test_page_of_another_origin_never_opens(self):
        server = TestServer()
        scratch = tempfile.mkdtemp(prefix="zx-phone-browser-")
        results = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=scratch, **kw)

            def do_GET(self):
                if self.path.startswith("/result?"):
                    results.append(self.path.split("?", 1)[1])
                    self.send_response(204)
                    self.end_headers()
                    return
                super().do_GET()

            def log_message(self, *args):
                pass

        browser = None
        web = None
        try:
            with open(os.path.join(scratch, "index.html"), "w", encoding="utf-8") as f:
                f.write(PAGE % server.port)
            web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
            threading.Thread(target=web.serve_forever, daemon=True).start()
            page_url = "http://127.0.0.1:%d/index.html" % web.server_address[1]
            # Chromium's own temporary files go into the scratch folder too: killed, it leaves them behind.
            browser_tmp = os.path.join(scratch, "tmp")
            os.mkdir(browser_tmp)
            browser = subprocess.Popen(
                ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--user-data-dir=" + os.path.join(scratch, "profile"), page_url],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=browser_tmp))
            self.assertTrue(wait_for(lambda: results, START_WINDOW_S), "the page reported nothing")
            self.assertEqual(results, ["refused"])
            self.assertEqual(server.fresh_status()["clients"], [])
        finally:
            if browser is not None:
                browser.kill()
                browser.wait(30)
            if web is not None:
                web.shutdown()
                web.server_close()
            server.close()
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
