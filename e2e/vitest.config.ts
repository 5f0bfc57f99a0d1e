import { availableParallelism } from "node:os";
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

// Each test file runs in a worker process with an X display, keyboard focus, D-Bus session and
// Secret Service of its own (harness/session.ts), so files can run side by side. Two at once
// where there are four cores or more; on two cores, two files' programs starting beside each
// other kept a main window from showing within a minute, so they run one after another there.
// E2E_WORKERS sets how many (1 runs them one after another).
const workers = Number(process.env.E2E_WORKERS) || (availableParallelism() >= 4 ? 2 : 1);

export default defineConfig({
  root: resolve(import.meta.dirname),
  test: {
    include: ["**/*.e2e.test.ts"],
    environment: "node",
    maxWorkers: workers,
    testTimeout: 120_000,
    hookTimeout: 120_000,
    setupFiles: ["harness/session.ts", "harness/leftovers.ts"],
    reporters: ["default", "./harness/failure-summary.ts"],
  },
});
