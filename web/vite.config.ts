import { resolve } from "node:path";
import { defineConfig } from "vite";

// The program embeds these files and serves them under its own origin, so names stay
// fixed (no content hashes) and everything lands in one flat folder.
export default defineConfig({
  root: resolve(import.meta.dirname),
  base: "/",
  publicDir: false,
  build: {
    outDir: resolve(import.meta.dirname, "../build/web"),
    emptyOutDir: true,
    target: "es2022",
    modulePreload: false,
    rollupOptions: {
      input: {
        index: resolve(import.meta.dirname, "index.html"),
        "tellora-docx-worker": resolve(import.meta.dirname, "src/shell/docx-worker.ts"),
      },
      output: {
        entryFileNames: (chunk) => (chunk.name === "index" ? "app.js" : "[name].js"),
        chunkFileNames: "chunk-[name].js",
        // The page's style sheet keeps the name it has in the source.
        assetFileNames: (asset) =>
          asset.names.includes("index.css") ? "app.css" : "[name][extname]",
      },
    },
  },
  worker: {
    format: "es",
    rollupOptions: {
      output: { entryFileNames: "[name].js", chunkFileNames: "[name].js" },
    },
  },
});
