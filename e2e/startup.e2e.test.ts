import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { programEnd, spawnProgram } from "./harness/app";
import { mainWindowId } from "./harness/page";

describe("start-up", () => {
  it.each([["--qa-x"], ["--qa-"], ["ignored", "--qa-root=/tmp"]])(
    "refuses %s before anything else",
    async (...args) => {
      const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-qa-")), "data");
      const ended = await programEnd(spawnProgram({ args, dataHome, captureErrors: true }));
      expect(ended).toEqual({ code: 1, errors: "QA kökü bu derlemede kullanılamaz.\n" });
    },
  );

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

  it("runs one instance per profile", async () => {
    const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-profile-")), "data");
    const first = spawnProgram({ dataHome });
    try {
      mainWindowId();
      const second = await programEnd(spawnProgram({ dataHome, captureErrors: true }));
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
