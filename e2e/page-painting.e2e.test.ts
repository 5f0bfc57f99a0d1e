/**
 * How the page paints. With OpenGL only from Mesa's software rasteriser, the engine's GPU
 * painting threads crashed the page's process now and then (in the rasteriser, beside the
 * compositor's thread); there the program has the engine paint with the CPU.
 */
import { readdirSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { eventually } from "./harness/ai-ui";
import { startApp, webProcessOf } from "./harness/app";

const SWITCH = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

/** Without a render node, Mesa's only OpenGL is its software rasteriser. */
const noGpu = (() => {
  try {
    return !readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
  } catch {
    return true;
  }
})();

/** The switch as the page's process has it, and how many of its threads paint with OpenGL. */
function pagePainting(program: number): { switch: string | null; gpuPainters: number } {
  const page = webProcessOf(program);
  const environment = readFileSync(`/proc/${page}/environ`, "utf8").split("\0");
  const entry = environment.find((line) => line.startsWith(`${SWITCH}=`));
  const gpuPainters = readdirSync(`/proc/${page}/task`).filter((task) => {
    try {
      return readFileSync(`/proc/${page}/task/${task}/comm`, "utf8").startsWith("SkiaGPU");
    } catch {
      return false; // the thread ended
    }
  }).length;
  return { switch: entry ? entry.slice(SWITCH.length + 1) : null, gpuPainters };
}

describe("the page's painting", () => {
  it.runIf(noGpu)("paints with the CPU where OpenGL is software", async () => {
    const app = await startApp();
    try {
      // The editor shown and painted, then a scroll's worth of painting more.
      await app.driver.executeScript(`document.getElementById("page-scroll").scrollTop = 200`);
      await new Promise((done) => setTimeout(done, 1000));
      expect(pagePainting(app.pid())).toEqual({ switch: "1", gpuPainters: 0 });
    } finally {
      await app.stop();
    }
  });

  it("keeps the user's own choice of the engine's switch", async () => {
    const app = await startApp({ env: { [SWITCH]: "0" } });
    try {
      // With the switch off the engine keeps its OpenGL painting threads.
      await eventually(() => pagePainting(app.pid()).switch, "0");
      await eventually(() => pagePainting(app.pid()).gpuPainters > 0, true);
    } finally {
      await app.stop();
    }
  });
});
