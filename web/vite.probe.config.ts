import { resolve } from "node:path";
import { defineConfig } from "vite";

// Workers that report what a conversion worker's network lock leaves usable. They go to
// their own folder, which only the automation program embeds.
export default defineConfig({
  root: resolve(import.meta.dirname),
  base: "/probe/",
  publicDir: false,
  build: {
    outDir: resolve(import.meta.dirname, "../build/web/probe"),
    emptyOutDir: true,
    target: "es2022",
    modulePreload: false,
    rollupOptions: {
      input: {
        "docx-lock-probe": resolve(import.meta.dirname, "src/shell/probe/docx-lock-probe.ts"),
        "pdf-lock-probe": resolve(import.meta.dirname, "src/shell/probe/pdf-lock-probe.ts"),
      },
      output: { entryFileNames: "[name].js", chunkFileNames: "chunk-[name].js" },
    },
  },
});
