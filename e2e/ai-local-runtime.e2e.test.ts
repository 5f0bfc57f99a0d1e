/**
 * The local runtime answers on localhost:11434, a port a developer's own runtime may hold:
 * its test runs in a private network namespace (loopback only), with its own display and
 * session, and fails when it cannot get one or the port there.
 */
import { spawnSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { ROOT } from "./harness/app";

describe("the local runtime", () => {
  it("runs its test in a network namespace of its own", () => {
    const env: NodeJS.ProcessEnv = { ...process.env, TELLORA_NETNS: "1" };
    // The inner run makes its own display and D-Bus session: the outer ones may listen on
    // abstract sockets, which belong to the outer namespace.
    for (const name of [
      "TELLORA_TEST_SESSION",
      "DISPLAY",
      "DBUS_SESSION_BUS_ADDRESS",
      "GNOME_KEYRING_CONTROL",
      "XAUTHORITY",
    ]) {
      delete env[name];
    }
    const run = spawnSync(
      "unshare",
      [
        process.getuid?.() === 0 ? "-n" : "-rn",
        "sh",
        "-c",
        'ip link set lo up && exec "$@"',
        "sh",
        "tools/with-test-session",
        "npx",
        "vitest",
        "run",
        "--config",
        "e2e/vitest.netns.config.ts",
      ],
      { cwd: ROOT, env, stdio: ["ignore", "inherit", "inherit"], timeout: 600_000 },
    );
    expect(run.error).toBeUndefined();
    expect(run.status).toBe(0);
  }, 660_000);
});
