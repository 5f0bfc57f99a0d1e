/**
 * Gives the worker process a desktop of its own before any test starts a program: an Xvfb
 * display and its keyboard focus, a D-Bus session and an unlocked Secret Service, made by
 * `tools/with-test-session --hold`. Files in other workers then run beside it without sending
 * keys to its windows or reading its stored credentials. The session ends with the worker
 * process: its standard input closes then.
 */
import { spawn } from "node:child_process";
import type { Socket } from "node:net";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { ROOT } from "./app";

// Whatever session the run itself was started in is not passed on, so a new one is made.
const inherited = [
  "TELLORA_TEST_SESSION",
  "DISPLAY",
  "XAUTHORITY",
  "DBUS_SESSION_BUS_ADDRESS",
  "GNOME_KEYRING_CONTROL",
  "XDG_RUNTIME_DIR",
  "XDG_DATA_HOME",
];
const env = { ...process.env };
for (const name of inherited) delete env[name];

const holder = spawn(join(ROOT, "tools/with-test-session"), ["--hold"], {
  env,
  stdio: ["pipe", "pipe", "inherit"],
});
const variables = new Map<string, string>();
for await (const line of createInterface({ input: holder.stdout })) {
  if (line === "") break;
  const equals = line.indexOf("=");
  variables.set(line.slice(0, equals), line.slice(equals + 1));
}
if (!variables.has("DISPLAY")) throw new Error("the test session did not start");
for (const [name, value] of variables) process.env[name] = value;
// Held open until this process ends, without keeping it from ending.
holder.stdout.destroy();
holder.unref();
(holder.stdin as Socket).unref();
