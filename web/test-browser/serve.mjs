// A static server for the built front end with the program's page policy, and the browser the tests drive:
// the machine's Chromium, headless, never a downloaded one.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const CSP = readFileSync(path.join(webDir, "csp.txt"), "utf8").trim();

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".svg": "image/svg+xml",
  ".json": "application/json",
};

// The build the program packs (ZX_WEB_DIST from CTest), else a fresh one in a temporary folder.
export function distDir() {
  if (process.env.ZX_WEB_DIST) return process.env.ZX_WEB_DIST;
  const out = mkdtempSync(path.join(tmpdir(), "zx-web-dist-"));
  process.once("exit", () => rmSync(out, { recursive: true, force: true }));
  execFileSync("node", ["build.mjs", "--outDir", out, "--emptyOutDir", "--logLevel", "warn"], { cwd: webDir, stdio: "inherit" });
  return out;
}

export async function serve(root) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const rel = url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname).replace(/^\/+/, "");
    const file = path.resolve(root, rel);
    if (!file.startsWith(path.resolve(root) + path.sep)) {
      res.writeHead(404).end();
      return;
    }
    try {
      if (!(await stat(file)).isFile()) throw new Error("not a file");
      const body = await readFile(file);
      const headers = { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" };
      if (file.endsWith(".html")) headers["Content-Security-Policy"] = CSP;
      res.writeHead(200, headers).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

export async function launch() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-background-networking", "--disable-gpu"],
  });
}
