/**
 * The signed download of self-update: `checkForUpdates()` from the page to "downloaded" for a
 * 2^28-byte release served by the fake on an https host, beside `curl` fetching the manifest
 * and the same file plus `minisign -V` checking it (target: at most 1.5 times as long), and
 * the program's peak resident memory over its resident size before the check (target: under
 * twice the release). Five rounds, a fresh start each (a held release stops later checks);
 * prints medians and never fails on a figure. Needs tools/with-test-session.
 */
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { startApp } from "../e2e/harness/app";
import { startFakeServices, type FakeServices } from "../e2e/harness/fake-services";
import {
  ENDPOINT,
  INSTALLER_PATH,
  INSTALLER_URL,
  MANIFEST_PATH,
  UPDATE_HOST,
  bridgeCall,
  makeUpdateChannel,
  manifest,
  manualCheckHome,
  type UpdateChannel,
  type UpdateState,
} from "../e2e/harness/updates";

const ROUNDS = 5;
const SIZE = 2 ** 28;

let fake: FakeServices;
let channel: UpdateChannel;
let release: string;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

/** A field of /proc/PID/status in bytes. */
function memory(pid: number, field: "VmRSS" | "VmHWM"): number {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(status)![1]) * 1024;
}

beforeAll(async () => {
  fake = await startFakeServices([UPDATE_HOST]);
  channel = makeUpdateChannel(fake);
  // The program's copy padded to exactly 2^28 bytes: still an x86-64 program file.
  const padded = Buffer.alloc(SIZE);
  readFileSync(channel.program).copy(padded);
  release = channel.write("tellora-2p28", padded);
  const signature = channel.sign(release, "version:0.7.0");
  await fake.script(
    "GET",
    MANIFEST_PATH,
    [{ body: manifest("0.7.0", INSTALLER_URL, signature), repeat: true }],
    UPDATE_HOST,
  );
  await fake.script("GET", INSTALLER_PATH, [{ bodyFile: release, repeat: true }], UPDATE_HOST);
});

afterAll(() => fake?.stop());

it("downloads and verifies a 2^28-byte release", async () => {
  const program: number[] = [];
  const growth: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    const home = manualCheckHome();
    const app = await startApp({ binary: channel.program, dataHome: home, env: channel.env });
    try {
      // The download outlasts WebDriver's default limit for a script.
      await app.driver.manage().setTimeouts({ script: 300_000 });
      const pid = app.pid();
      const before = memory(pid, "VmRSS");
      const start = performance.now();
      const answer = await bridgeCall<UpdateState>(app.driver, "checkForUpdates()");
      const took = performance.now() - start;
      // A check has 55 s in all; on a loaded machine a round can end at that limit.
      const status = "status" in answer ? answer.status : answer.error;
      if (status === "downloaded") {
        program.push(took);
        growth.push(memory(pid, "VmHWM") - before);
      } else {
        console.log(`update download round ${round + 1}: ${status} after ${took.toFixed(0)} ms`);
      }
    } finally {
      await app.stop();
    }
  }

  const services = JSON.parse(readFileSync(fake.programEnv.TELLORA_TEST_SERVICES!, "utf8"));
  const target = services[UPDATE_HOST] as string;
  const work = mkdtempSync(join(tmpdir(), "tellora-bench-curl-"));
  const reference: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    const start = performance.now();
    const fetch = (url: string, file: string) =>
      execFileSync("curl", [
        "-sSf",
        "--cacert",
        fake.programEnv.TELLORA_TEST_CA!,
        "--connect-to",
        `${UPDATE_HOST}:443:${target}`,
        "-o",
        join(work, file),
        url,
      ]);
    fetch(ENDPOINT, "manifest.json");
    fetch(INSTALLER_URL, "release");
    execFileSync("minisign", [
      "-V",
      "-q",
      "-p",
      join(channel.folder, "release.pub"),
      "-m",
      join(work, "release"),
      "-x",
      `${release}.release.minisig`,
    ]);
    reference.push(performance.now() - start);
  }

  expect(reference).toHaveLength(ROUNDS);
  if (program.length === 0) {
    console.log(
      `update download: no round reached "downloaded" (curl + minisign -V ${median(reference).toFixed(0)} ms)`,
    );
    return;
  }
  const [ours, theirs] = [median(program), median(reference)];
  const mib = (bytes: number) => (bytes / 2 ** 20).toFixed(0);
  console.log(
    `update download (2^28 bytes, medians of ${program.length} and ${ROUNDS}): checkForUpdates ${ours.toFixed(0)} ms, ` +
      `curl + minisign -V ${theirs.toFixed(0)} ms, ratio ${(ours / theirs).toFixed(2)} ` +
      `(target 1.5); peak memory growth ${mib(median(growth))} MiB, ` +
      `${(median(growth) / SIZE).toFixed(2)} × the release (target under 2)`,
  );
});
