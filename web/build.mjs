// Builds both web applications: the desktop pages into the output folder and the panel editor into its
// "phone-editor/" subfolder. Takes the options the program's build passes (--outDir, --emptyOutDir,
// --logLevel); the default output is dist/.
import { build } from "vite";
import path from "node:path";
import { fileURLToPath } from "node:url";

const webDir = path.dirname(fileURLToPath(import.meta.url));

function option(args, name) {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : undefined;
}

const args = process.argv.slice(2);
const outDir = path.resolve(option(args, "--outDir") ?? path.join(webDir, "dist"));
const logLevel = option(args, "--logLevel") ?? "info";

// The desktop pages empty the whole output folder first; the editor then fills its own subfolder.
await build({ root: webDir, configFile: path.join(webDir, "vite.config.ts"), logLevel, build: { outDir, emptyOutDir: true } });
await build({
  configFile: path.join(webDir, "phone-editor", "vite.config.ts"),
  logLevel,
  build: { outDir: path.join(outDir, "phone-editor"), emptyOutDir: true },
});
