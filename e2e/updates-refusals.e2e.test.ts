/**
 * Self-update refusing what it must not take, in a copy of tellora-automation: every hostile
 * answer of the channel (manifest, address, installer) and a preference file it cannot read.
 */
import { execFileSync } from "node:child_process";
import {
  lstatSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  symlinkSync,
} from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { describe, expect, it } from "vitest";
import { eventually } from "./harness/ai-ui";
import type { FakeReply } from "./harness/fake-services";
import {
  checkForUpdates,
  digest,
  leftovers,
  openUpdateSection,
  updateDataHome,
  updateSession,
  updateState,
} from "./harness/update-session";
import {
  INSTALLER_PATH,
  INSTALLER_URL,
  JSON_REPLY,
  MANIFEST_PATH,
  NO_NEWER,
  PAGE_CALL_FAILED,
  PREFERENCE_FILE,
  PREFERENCE_UNREADABLE,
  READY,
  UPDATE_FAILED,
  UPDATE_HOST,
  manifest,
  updatePanel,
} from "./harness/updates";

const session = updateSession();

describe("self-update refusals", () => {
  it("refuses every hostile manifest, address and installer, holding and writing nothing", async () => {
    const sign = (file: string, comment: string, key?: "release" | "other") =>
      session.channel.sign(file, comment, key);
    const payload = readFileSync(session.channel.payload);
    const changed = Buffer.from(payload);
    const middle = Math.floor(changed.length / 2);
    changed.writeUInt8(changed.readUInt8(middle) ^ 0x01, middle);
    const changedFile = session.channel.write("changed", changed);
    const aarch64 = Buffer.from(payload);
    aarch64.writeUInt16LE(183, 18);
    const aarch64File = session.channel.write("aarch64", aarch64);
    const script = session.channel.write("script", "#!/bin/sh\necho tellora\n");
    const olderSigned = sign(session.channel.payload, "version:0.6.5");
    const edited = olderSigned.replace("version:0.6.5", "version:0.7.0");
    expect(edited).not.toBe(olderSigned);
    const version65 = `0.7.0-${"a".repeat(59)}`;
    expect(version65.length).toBe(65);

    const ok = (version = "0.7.0", signature = session.signature070, url = INSTALLER_URL) => ({
      headers: JSON_REPLY,
      body: manifest(version, url, signature),
    });
    const padded = (size: number, chunked = false): FakeReply => {
      const body = manifest("0.6.9", INSTALLER_URL, session.signature070);
      // Padded by bytes: the notes are not ASCII.
      const padding = " ".repeat(size - Buffer.byteLength(body));
      return { headers: chunked ? [] : JSON_REPLY, chunked, body: body + padding };
    };
    const installer = (file: string): FakeReply => ({ bodyFile: file });
    const depth65 = `{"version":"0.7.0","x":${"[".repeat(64)}${"]".repeat(64)}}`;
    const cases: Array<{
      about: string;
      manifest: FakeReply;
      installer?: FakeReply;
      other?: [string, FakeReply];
      status?: string;
      fetched?: string[];
    }> = [
      {
        about: "a redirect to a valid manifest",
        manifest: { status: 302, headers: [["location", "https://updates.example/other.json"]] },
        other: ["/other.json", ok()],
        fetched: [MANIFEST_PATH],
      },
      { about: "a manifest declaring 256,001 bytes", manifest: padded(256_001) },
      { about: "a manifest chunked past 256,000 bytes", manifest: padded(256_001, true) },
      {
        about: "a manifest of 256,000 bytes",
        manifest: padded(256_000),
        status: "idle",
      },
      {
        about: "a chunked manifest of 256,000 bytes",
        manifest: padded(256_000, true),
        status: "idle",
      },
      { about: "not JSON", manifest: { headers: JSON_REPLY, body: "{version: 0.7.0}" } },
      { about: "a depth of 65", manifest: { headers: JSON_REPLY, body: depth65 } },
      {
        about: "no linux-x86_64 entry",
        manifest: {
          headers: JSON_REPLY,
          body: JSON.stringify({
            version: "0.7.0",
            platforms: { "linux-aarch64": { url: INSTALLER_URL, signature: session.signature070 } },
          }),
        },
      },
      ...[
        "http://updates.example/tellora/tellora-0.7.0",
        "https://other.example/tellora/tellora-0.7.0",
        "https://updates.example:8443/tellora/tellora-0.7.0",
        "https://me@updates.example/tellora/tellora-0.7.0",
        "https://updates.example/tellora/tellora-0.7.0#x",
      ].map((url) => ({
        about: `a download at ${url}`,
        manifest: ok("0.7.0", session.signature070, url),
      })),
      {
        about: "an installer declaring 2^28 + 1 bytes",
        manifest: ok(),
        installer: { headers: [["content-length", String(2 ** 28 + 1)]], body: "ELF" },
      },
      {
        about: "another key",
        manifest: ok("0.7.0", sign(session.channel.payload, "version:0.7.0", "other")),
        installer: installer(session.channel.payload),
      },
      { about: "one byte changed", manifest: ok(), installer: installer(changedFile) },
      {
        about: "the comment's version edited",
        manifest: ok("0.7.0", edited),
        installer: installer(session.channel.payload),
      },
      {
        about: "no version field",
        manifest: ok("0.7.0", sign(session.channel.payload, "timestamp:1765800000")),
        installer: installer(session.channel.payload),
      },
      {
        about: "two version fields",
        manifest: ok("0.7.0", sign(session.channel.payload, "version:0.7.0\tversion:0.7.0")),
        installer: installer(session.channel.payload),
      },
      {
        // minisign's own comment for a file of that name: its fields are separated by tabs.
        about: "a version within the file name",
        manifest: ok(
          "0.7.0",
          sign(session.channel.payload, "timestamp:1765800000\tfile:tellora version:0.7.0"),
        ),
        installer: installer(session.channel.payload),
      },
      {
        about: "signed 0.7.1 for 0.7.0",
        manifest: ok("0.7.0", sign(session.channel.payload, "version:0.7.1")),
        installer: installer(session.channel.payload),
      },
      {
        about: "a signed script",
        manifest: ok("0.7.0", sign(script, "version:0.7.0")),
        installer: installer(script),
      },
      {
        about: "a signed aarch64 program",
        manifest: ok("0.7.0", sign(aarch64File, "version:0.7.0")),
        installer: installer(aarch64File),
      },
      {
        about: "a version of 65 bytes",
        manifest: ok(version65, sign(session.channel.payload, `version:${version65}`)),
        installer: installer(session.channel.payload),
        fetched: [MANIFEST_PATH],
      },
    ];

    const program = digest(session.channel.program);
    const running = await session.start({ home: updateDataHome('{"automatic":false}') });
    const preference = join(running.dataFolder, PREFERENCE_FILE);
    for (const item of cases) {
      await session.fake.reset();
      await session.fake.script("GET", MANIFEST_PATH, [item.manifest], UPDATE_HOST);
      if (item.installer)
        await session.fake.script("GET", INSTALLER_PATH, [item.installer], UPDATE_HOST);
      if (item.other) await session.fake.script("GET", item.other[0], [item.other[1]], UPDATE_HOST);
      const answer = await checkForUpdates(running);
      const expected =
        item.status === "idle"
          ? { status: "idle", message: NO_NEWER }
          : { status: "error", message: UPDATE_FAILED };
      expect(answer, item.about).toMatchObject({ ...expected, canCheck: true, canInstall: false });
      if (item.fetched) expect(await session.paths(), item.about).toEqual(item.fetched);
      else if (item.installer === undefined) {
        expect(await session.paths(), item.about).toEqual([MANIFEST_PATH]);
      }
    }
    expect(digest(session.channel.program)).toBe(program);
    expect(readFileSync(preference, "utf8")).toBe('{"automatic":false}');
    expect(leftovers(running.dataFolder)).toEqual([]);

    // The same session still takes the genuine release afterwards.
    await session.fake.reset();
    await session.fake.script("GET", MANIFEST_PATH, [ok()], UPDATE_HOST);
    await session.fake.script(
      "GET",
      INSTALLER_PATH,
      [installer(session.channel.payload)],
      UPDATE_HOST,
    );
    expect(await checkForUpdates(running)).toMatchObject({
      status: "downloaded",
      canInstall: true,
    });
  });

  it("refuses a preference it cannot read and never replaces it", async () => {
    const valid = '{"automatic":true}';
    const forms: Array<[string, string | ((path: string) => void)]> = [
      ["a string value", '{"automatic":"true"}'],
      ["an extra member", '{"automatic":true,"x":1}'],
      ["trailing text", `${valid} x`],
      ["2,049 bytes", valid.padEnd(2_049, " ")],
      ["a folder", (path) => mkdirSync(path)],
      ["a link", (path) => symlinkSync(session.channel.write("preference.json", valid), path)],
      ["a FIFO", (path) => execFileSync("mkfifo", [path])],
    ];
    const snapshot = (path: string) => {
      const entry = lstatSync(path);
      if (entry.isSymbolicLink()) return `link ${readlinkSync(path)}`;
      if (entry.isDirectory()) return `folder ${readdirSync(path).length}`;
      if (entry.isFIFO()) return "fifo";
      return `file ${readFileSync(path).toString("hex")}`;
    };
    for (const [about, preference] of forms) {
      const running = await session.start({ home: updateDataHome(preference) });
      const path = join(running.dataFolder, PREFERENCE_FILE);
      const before = snapshot(path);
      await openUpdateSection(running);
      await eventually(() => updatePanel(running.driver), {
        message: PREFERENCE_UNREADABLE,
        automatic: false,
        automaticDisabled: false,
        checkDisabled: false,
        installHidden: true,
      });
      await running.driver.findElement(By.id("update-automatic")).click();
      await eventually(async () => (await updatePanel(running.driver)).message, PAGE_CALL_FAILED);
      expect((await updatePanel(running.driver)).automatic, about).toBe(false);
      expect(snapshot(path), about).toBe(before);
      expect(leftovers(running.dataFolder), about).toEqual([]);
      await running.stop();
      session.app = null;
    }

    const running = await session.start({
      home: updateDataHome('{"automatic":false}'.padEnd(2_048, " ")),
    });
    expect(await updateState(running)).toMatchObject({
      status: "idle",
      message: READY,
      automatic: false,
    });
  });
});
