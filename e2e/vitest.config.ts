import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

// One program at a time: the tests share one X display and its keyboard focus.
export default defineConfig({
  root: resolve(import.meta.dirname),
  test: {
    include: ["**/*.e2e.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
    setupFiles: ["harness/leftovers.ts"],
    reporters: ["default", "./harness/failure-summary.ts"],
  },
});
