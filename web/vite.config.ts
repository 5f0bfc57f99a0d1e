import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";

// The pinned PDF.js is patched (patches/, applied by patch-package after every install) so that
// one import's decoding is bounded. A build without the patch must fail, not ship unbounded.
const PDFJS_BUILD = resolve(import.meta.dirname, "../node_modules/pdfjs-dist/legacy/build");
for (const [file, marker] of [
  ["pdf.worker.mjs", "telloraReserveDecoded(size - buffer.byteLength)"],
  ["pdf.mjs", "Tellora: a stream the reader cancelled"],
]) {
  if (!readFileSync(resolve(PDFJS_BUILD, file!), "utf8").includes(marker!)) {
    throw new Error(`pdfjs-dist/legacy/build/${file} lacks the Tellora patch; run npm ci.`);
  }
}

/**
 * The application module is imported only once start-up has asked the native side its first
 * questions; a preload link fetches and compiles it meanwhile.
 */
function preloadApplication(): Plugin {
  return {
    name: "tellora-preload-application",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, context) {
        const chunk = Object.values(context.bundle ?? {}).find(
          (output) => output.type === "chunk" && output.name === "app" && !output.isEntry,
        );
        if (chunk === undefined) throw new Error("the application chunk is missing");
        return [
          {
            tag: "link",
            attrs: { rel: "modulepreload", crossorigin: true, href: `/${chunk.fileName}` },
            injectTo: "head",
          },
        ];
      },
    },
  };
}

/**
 * quill-delta requires lodash's one-function packages for isEqual and cloneDeep: a second
 * copy of what Quill already takes from lodash-es, parsed at every start. Both read the one
 * copy; the build fails when the requires it rewrites are no longer there.
 */
function oneLodash(): Plugin {
  const shared: Record<string, string> = {
    "lodash.clonedeep": "lodash-es/cloneDeep.js",
    "lodash.isequal": "lodash-es/isEqual.js",
  };
  return {
    name: "tellora-one-lodash",
    apply: "build",
    transform(code, id) {
      if (!/[\\/]node_modules[\\/]quill-delta[\\/]dist[\\/](Delta|AttributeMap)\.js$/.test(id))
        return null;
      let rewritten = 0;
      const result = code.replace(
        /require\("(lodash\.clonedeep|lodash\.isequal)"\)/g,
        (_, name) => {
          rewritten++;
          return `require(${JSON.stringify(shared[name])}).default`;
        },
      );
      if (rewritten !== 2) throw new Error(`quill-delta's lodash requires changed in ${id}`);
      return { code: result, map: null };
    },
  };
}

// The program embeds these files and serves them under its own origin, so names stay
// fixed (no content hashes) and everything lands in one flat folder.
export default defineConfig({
  plugins: [oneLodash(), preloadApplication()],
  root: resolve(import.meta.dirname),
  base: "/",
  publicDir: false,
  // PDF.js's character maps, read by the PDF import as data addresses (see model/pdf-cmaps.ts).
  assetsInclude: ["**/*.bcmap"],
  build: {
    outDir: resolve(import.meta.dirname, "../build/web"),
    emptyOutDir: true,
    target: "es2022",
    // Links in the page only: never the polyfill's inline script (the policy allows none),
    // and no preloading from scripts, which in a worker would reach for a missing document.
    modulePreload: {
      polyfill: false,
      resolveDependencies: (_file, dependencies, { hostType }) =>
        hostType === "html" ? dependencies : [],
    },
    rollupOptions: {
      input: {
        index: resolve(import.meta.dirname, "index.html"),
        "tellora-docx-worker": resolve(import.meta.dirname, "src/shell/docx-worker.ts"),
        "tellora-pdf-import-worker": resolve(import.meta.dirname, "src/shell/pdf-import-worker.ts"),
      },
      output: {
        entryFileNames: (chunk) => (chunk.name === "index" ? "app.js" : "[name].js"),
        // Each character map is a module of its own, in a folder the program stores compressed.
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId?.includes("/pdfjs-dist/cmaps/")
            ? "pdf-cmaps/[name].js"
            : "chunk-[name].js",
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
