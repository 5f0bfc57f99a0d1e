/**
 * Keys typed just before a close. WebKit hands typed keys to the page one after another, each
 * once the page took the one before; on a loaded machine the last keys wait there for
 * seconds. The page's process is stopped while the keys are typed and the close is asked for,
 * so they all still wait when the close begins, on any machine.
 */
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { describe, expect, it } from "vitest";
import { eventually } from "./harness/ai-ui";
import { hasEnded, IDENTIFIER, startApp, webProcessOf } from "./harness/app";
import { dataHomeWithLines } from "./harness/seeded";
import { mainWindowId, pressKeysInWindow, requestWindowClose } from "./harness/page";

// Letters of the keyboard map only: xdotool types any other by changing the map for the key,
// which a loaded X server can take too late for it.
const TYPED = " ve kapanmadan hemen once yazilan son sozcukler";

const storedText = (dataHome: string): string =>
  JSON.parse(readFileSync(join(dataHome, IDENTIFIER, "workspace.json"), "utf8"))
    .documents[0].delta.ops.map((op: { insert: string }) => op.insert)
    .join("");

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

const CLOSES: Array<[string, (window: string, program: number) => void]> = [
  ["the window's close button", (window) => requestWindowClose(window)],
  ["SIGTERM", (_window, program) => process.kill(program, "SIGTERM")],
  ["Ctrl+W", (window) => pressKeysInWindow(window, "ctrl+w")],
];

describe("keys typed just before a close", () => {
  it.each(CLOSES)("all reach the stored document when %s follows them", async (_name, close) => {
    const dataHome = dataHomeWithLines("Son sözcükler", ["İlk satır."]);
    const app = await startApp({ dataHome });
    try {
      const program = app.pid();
      await app.driver.findElement(By.css("#editor .ql-editor")).click();
      const window = mainWindowId();
      execFileSync("xdotool", ["windowfocus", "--sync", window], { timeout: 10_000 });
      pressKeysInWindow(window, "ctrl+End");
      await eventually(() => storedText(dataHome), "İlk satır.\n");

      const page = webProcessOf(program);
      process.kill(page, "SIGSTOP");
      try {
        execFileSync("xdotool", ["type", "--delay", "15", TYPED], { timeout: 30_000 });
        close(window, program);
        await pause(1_000);
      } finally {
        process.kill(page, "SIGCONT");
      }
      await eventually(() => hasEnded(program), true);
      expect(storedText(dataHome)).toBe(`İlk satır.${TYPED}\n`);
    } finally {
      await app.stop();
    }
  });
});
