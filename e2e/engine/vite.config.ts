import { resolve } from "node:path";
import { defineConfig } from "vite";

// Bundles the engine probe into one script that the end-to-end test runs inside the page.
export default defineConfig({
  build: {
    outDir: resolve(import.meta.dirname, "../../build/e2e-engine"),
    emptyOutDir: true,
    target: "es2022",
    lib: {
      entry: resolve(import.meta.dirname, "probe.ts"),
      formats: ["iife"],
      name: "TelloraEngineProbe",
      fileName: () => "probe.js",
    },
  },
});
