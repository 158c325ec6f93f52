// Runs the browser cases, a bounded number of files at once: each file drives a Chromium of its own, whose
// page, GPU and network processes together keep about two cores busy. Node's own default (one file per
// core but one) oversubscribes the machine several times over, and the cases' waits then run out.
//   ZX_BROWSER_JOBS=N   files at once (default: one per four cores, at least one; CTest passes the number
//                       that fits the processors it reserved)
import { spawnSync } from "node:child_process";
import { availableParallelism } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const asked = Number.parseInt(process.env.ZX_BROWSER_JOBS ?? "", 10);
const jobs = Number.isInteger(asked) && asked > 0 ? asked : Math.ceil(Math.max(1, Math.floor(availableParallelism() / 2)) / 2);
const result = spawnSync(process.execPath, ["--test", `--test-concurrency=${jobs}`, ...process.argv.slice(2), here], {
  stdio: "inherit",
});
process.exit(result.status ?? 1);
