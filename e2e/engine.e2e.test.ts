import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { runProbe } from "./engine/probe";
import { ROOT, startApp, type RunningApp } from "./harness/app";

// The page's modules run in WebKit, not in Node: the engine-sensitive ones must answer there
// exactly as the unit tests saw them answer in Node.
let app: RunningApp;
let probe: string;

beforeAll(async () => {
  execFileSync(
    "npx",
    ["vite", "build", "--config", "e2e/engine/vite.config.ts", "--logLevel", "warn"],
    {
      cwd: ROOT,
      stdio: "inherit",
    },
  );
  probe = readFileSync(join(ROOT, "build/e2e-engine/probe.js"), "utf8");
  app = await startApp();
});

afterAll(async () => {
  await app?.stop();
});

it("answers the engine-sensitive calls in WebKit as in Node", async () => {
  const inWebKit = await app.driver.executeScript(
    `${probe}\nreturn TelloraEngineProbe.runProbe();`,
  );
  expect(inWebKit).toEqual(JSON.parse(JSON.stringify(runProbe())));
});
