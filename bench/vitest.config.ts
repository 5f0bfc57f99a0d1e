import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

// Runs the benchmarks that drive the real program: one at a time, as they share one X
// display and its keyboard focus, with their figures printed straight to the terminal.
export default defineConfig({
  root: resolve(import.meta.dirname),
  test: {
    include: ["*.bench.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 120_000,
    disableConsoleIntercept: true,
  },
});
