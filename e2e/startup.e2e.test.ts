import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { type ChildProcess } from "node:child_process";
import { programEnd, ROOT, spawnProgram, type ProgramEnd } from "./harness/app";
import { mainWindowId, pressKeysInWindow, screenshotDisplay, waitForWindows } from "./harness/page";

const ARTIFACTS = join(ROOT, "e2e/artifacts");

/**
 * How a program that failed to start ends once its failure dialog, titled "Tellora", was
 * dismissed from the keyboard as a person would; the program waits for that.
 */
async function endAfterFailureDialog(
  program: ChildProcess,
  screenshot: string,
): Promise<ProgramEnd> {
  const ended = programEnd(program);
  const [dialog] = await waitForWindows("Tellora", 1);
  expect(program.exitCode).toBeNull();
  mkdirSync(ARTIFACTS, { recursive: true });
  screenshotDisplay(join(ARTIFACTS, screenshot));
  pressKeysInWindow(dialog!, "Return");
  return ended;
}

/**
 * A display no X server holds: no lock file, no socket in the file system or the abstract
 * namespace, far above where xvfb-run and desktops count from. Named with "unix:" so that
 * the client tries the socket alone, not also TCP port 6000 + number on loopback, where any
 * test's service may be listening.
 */
function unusedDisplay(): string {
  const sockets = readFileSync("/proc/net/unix", "utf8");
  for (let number = 47_000; number < 48_000; number++) {
    const socket = `/tmp/.X11-unix/X${number}`;
    const held =
      existsSync(`/tmp/.X${number}-lock`) ||
      existsSync(socket) ||
      sockets.split("\n").some((line) => line.endsWith(` @${socket}`));
    if (!held) return `unix:${number}`;
  }
  throw new Error("every display number tried is held");
}

describe("start-up", () => {
  it.each([["--qa-x"], ["--qa-"], ["ignored", "--qa-root=/tmp"]])(
    "refuses %s before anything else",
    async (...args) => {
      const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-qa-")), "data");
      const ended = await programEnd(spawnProgram({ args, dataHome, captureErrors: true }));
      expect(ended).toEqual({ code: 1, errors: "QA kökü bu derlemede kullanılamaz.\n" });
    },
  );

  const unused = unusedDisplay();
  it.each([
    [{ DISPLAY: unused }, `the display ${unused} could not be opened`],
    [{ DISPLAY: "" }, "no display to show the window on (set DISPLAY or WAYLAND_DISPLAY)"],
  ])("names the display it could not open (%o)", async (env, reason) => {
    const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-display-")), "data");
    const ended = await programEnd(spawnProgram({ dataHome, captureErrors: true, env }));
    expect(ended).toEqual({
      code: 101,
      errors: `CorVellan masaüstü uygulaması başlatılamadı.: ${reason}\n`,
    });
    expect(existsSync(dataHome)).toBe(false);
  });

  it("creates nothing and says why when the data folder cannot be made", async () => {
    const work = mkdtempSync(join(tmpdir(), "tellora-unwritable-"));
    const home = join(work, "home");
    mkdirSync(home);
    // A file where the data home should be: nothing can be made below it, even as root.
    const dataHome = join(work, "data");
    writeFileSync(dataHome, "");
    const ended = await endAfterFailureDialog(
      spawnProgram({
        dataHome,
        captureErrors: true,
        env: {
          HOME: home,
          XDG_CACHE_HOME: join(home, ".cache"),
          XDG_CONFIG_HOME: join(home, ".config"),
        },
      }),
      "startup-failure-data-folder.png",
    );
    expect(ended).toEqual({
      code: 101,
      errors:
        "CorVellan masaüstü uygulaması başlatılamadı.: " +
        "Dosya okunamadı veya kaydedilemedi. Önceki kayıt korundu.\n",
    });
    expect(readdirSync(work, { recursive: true }).sort()).toEqual(["data", "home"]);
  });

  it("ignores every other argument", async () => {
    const program = spawnProgram({ args: ["--qa", "-qa-x", "--QA-x", "belge.tlra"] });
    try {
      expect(mainWindowId()).not.toBe("");
      expect(program.exitCode).toBeNull();
    } finally {
      program.kill("SIGKILL");
      await programEnd(program);
    }
  });

  it("runs one instance per profile, and a second start says so in a dialog", async () => {
    const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-profile-")), "data");
    const first = spawnProgram({ dataHome });
    try {
      mainWindowId();
      const second = await endAfterFailureDialog(
        spawnProgram({ dataHome, captureErrors: true }),
        "startup-failure-second-instance.png",
      );
      expect(second).toEqual({
        code: 101,
        errors:
          "CorVellan masaüstü uygulaması başlatılamadı.: " +
          "Bu Vantor önizleme profili başka bir süreçte açık. Önce o pencereyi kapatın.\n",
      });
      expect(first.exitCode).toBeNull();
    } finally {
      first.kill("SIGKILL");
      await programEnd(first);
    }
    const again = spawnProgram({ dataHome });
    try {
      expect(mainWindowId()).not.toBe("");
      expect(again.exitCode).toBeNull();
    } finally {
      again.kill("SIGKILL");
    }
  });
});
