import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

// The tests that need port 11434 of their own: run only inside a private network
// namespace, started by ai-local-runtime.e2e.test.ts.
export default defineConfig({
  root: resolve(import.meta.dirname),
  test: {
    include: ["**/*.netns.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
