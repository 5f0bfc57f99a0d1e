import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

export default defineConfig({
  root: resolve(import.meta.dirname),
  // PDF.js's character maps, read by the PDF import as data addresses (see model/pdf-cmaps.ts).
  assetsInclude: ["**/*.bcmap"],
  test: {
    include: ["src/**/*.test.ts", "tests/**/*.test.ts"],
    environment: "node",
    setupFiles: ["tests/setup.ts"],
    // Generous: a loaded machine must not turn slowness into a failure.
    testTimeout: 300_000,
  },
});
