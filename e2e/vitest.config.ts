import { availableParallelism } from "node:os";
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

// Each test file runs in a worker process with an X display, keyboard focus, D-Bus session and
// Secret Service of its own (harness/session.ts), so files run side by side. Two at once by
// default: most of a file's time is spent waiting on the program, but three on two busy cores
// pushed the update cases past their time limits. E2E_WORKERS sets how many (1 runs them one
// after another).
const workers = Number(process.env.E2E_WORKERS) || Math.min(availableParallelism(), 2);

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
