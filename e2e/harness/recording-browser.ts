/**
 * A data home whose desktop opens https addresses with a script that records them, standing
 * in for the user's default browser.
 */
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** A data folder whose desktop sends https addresses to a script that records them. */
export function dataHomeWithRecordingBrowser(): { dataHome: string; opened: () => string[] } {
  const work = mkdtempSync(join(tmpdir(), "tellora-account-"));
  const dataHome = join(work, "data");
  const applications = join(dataHome, "applications");
  mkdirSync(applications, { recursive: true });
  const log = join(work, "opened.txt");
  const script = join(work, "record-url.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(applications, "record-url.desktop"),
    `[Desktop Entry]\nType=Application\nName=Record URL\nExec=${script} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(applications, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=record-url.desktop\n",
  );
  return {
    dataHome,
    opened: () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []),
  };
}
