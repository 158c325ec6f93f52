import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";

// The panel editor is built on its own and placed under "phone-editor/" beside the desktop pages, so that the
// program serves both under the one page policy; relative addresses keep it working from that folder.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  base: "./",
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  build: {
    outDir: fileURLToPath(new URL("../dist/phone-editor", import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    target: "es2022",
  },
});
