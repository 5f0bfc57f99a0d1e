#!/usr/bin/env node
// Runs TELLORA_TEST_BINARY with this script's arguments for WebKitWebDriver and writes its process id, then its exit code, to
// the files named by TELLORA_TEST_PID_FILE and TELLORA_TEST_EXIT_FILE: the driver is the
// program's parent and keeps its exit status to itself.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";

const child = spawn(process.env.TELLORA_TEST_BINARY, process.argv.slice(2), { stdio: "inherit" });
writeFileSync(process.env.TELLORA_TEST_PID_FILE, String(child.pid));
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
  process.on(signal, () => child.kill(signal));
}
child.on("exit", (code, signal) => {
  writeFileSync(process.env.TELLORA_TEST_EXIT_FILE, JSON.stringify({ code, signal }));
  process.exit(code ?? 1);
});
