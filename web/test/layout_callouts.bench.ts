// Goal: under 1 ms for 60 buttons (`npx vitest bench --run`).
import { bench } from "vitest";
import { layout_callouts, type LabelSize } from "../src/mapping/layout_callouts";

const buttons = Array.from({ length: 60 }, (_, i) => ({
  id: `b${i}`,
  rect: [((i * 37) % 90) / 100, ((i * 53) % 95) / 100, 0.08, 0.04],
}));
const sizes = new Map<string, LabelSize>(buttons.map((b, i) => [b.id, { width: 80 + (i % 7) * 20, height: i % 5 === 0 ? 62 : 24 }]));

// Measured after the JIT has warmed up, over enough samples that a collection pause is a tail, not the mean.
bench(
  "layout_callouts, 60 buttons",
  () => {
    layout_callouts(1000, 800, 0.4, buttons, sizes);
  },
  { warmupTime: 500, time: 2000 },
);
