/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

// The page's content security policy lives in one file that the program's build and the tests read too.
const csp = readFileSync(fileURLToPath(new URL("./csp.txt", import.meta.url)), "utf8").trim();

export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  define: { __ZX_CSP__: JSON.stringify(csp) },
  server: { fs: { allow: [".", "../resources/default-remote.svg"] } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Every picture stays a file of its own: the policy allows data: pictures, but the asset table keeps
    // them hashed and separate.
    assetsInlineLimit: 0,
    modulePreload: false,
    target: "es2022",
  },
  test: {
    environment: "happy-dom",
    include: ["test/**/*.test.{ts,tsx}", "phone-editor/test/**/*.test.{ts,tsx}"],
    setupFiles: ["test/setup.ts"],
    // The page cases render whole dialogs; beside a parallel ctest run on two cores they take seconds.
    testTimeout: 60_000,
  },
});
