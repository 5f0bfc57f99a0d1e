/**
 * What the AI tests do through the page's own controls: the settings dialog's connection
 * form, the AI panel's selects and buttons, and the checks that no secret was left behind.
 */
import { randomInt } from "node:crypto";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { By, Key, type WebDriver } from "selenium-webdriver";
import { IDENTIFIER } from "./app";
import type { FakeServices } from "./fake-services";

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

/** A key of 40 (or `length`) random characters. */
export function randomSecret(length = 40): string {
  return Array.from({ length }, () => ALPHABET[randomInt(ALPHABET.length)]).join("");
}

/** The secret stored under `entry` in the Secret Service, or null. */
export function secretLookup(entry: string): string | null {
  try {
    return execFileSync("secret-tool", ["lookup", "service", IDENTIFIER, "entry", entry], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
    });
  } catch {
    return null;
  }
}

/** Every file under `folder`, links not followed. */
function filesUnder(folder: string): string[] {
  return readdirSync(folder, { recursive: true, encoding: "utf8" })
    .map((name) => join(folder, name))
    .filter((path) => statSync(path, { throwIfNoEntry: false })?.isFile() ?? false);
}

/**
 * "path: secret" for every secret found in a file of the data home or in `errors`; search
 * once the program has ended, so that nothing it writes later escapes.
 */
export function leakedSecrets(dataHome: string, errors: string, secrets: string[]): string[] {
  const found: string[] = [];
  for (const path of filesUnder(dataHome)) {
    let bytes: Buffer;
    try {
      bytes = readFileSync(path);
    } catch {
      continue; // a temporary file renamed meanwhile: its final name is read too
    }
    for (const secret of secrets) if (bytes.includes(secret)) found.push(`${path}: ${secret}`);
  }
  for (const secret of secrets) if (errors.includes(secret)) found.push(`stderr: ${secret}`);
  return found;
}

/** Polls `probe` until it answers `expected`; fails with the last answer. */
export async function eventually<T>(
  probe: () => T | Promise<T>,
  expected: T,
  timeoutMs = 30_000,
): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  let last: T | undefined;
  for (;;) {
    last = await probe();
    if (JSON.stringify(last) === JSON.stringify(expected)) return;
    if (Date.now() > deadline) {
      throw new Error(`expected ${JSON.stringify(expected)}, last ${JSON.stringify(last)}`);
    }
    await new Promise((done) => setTimeout(done, 100));
  }
}

/** The text of the element `id` as the page shows it. */
export function textOf(driver: WebDriver, id: string): Promise<string> {
  return driver.executeScript<string>(
    "const e = document.getElementById(arguments[0]); return e ? e.textContent : null;",
    id,
  );
}

export const EDITOR_TEXT = `return document.querySelector("#editor .ql-editor").innerText`;
export const editorText = (driver: WebDriver) => driver.executeScript<string>(EDITOR_TEXT);

export async function click(driver: WebDriver, id: string): Promise<void> {
  await driver.findElement(By.id(id)).click();
}

/** Chooses the option `value` of the select `id` as a user would. */
export async function choose(driver: WebDriver, id: string, value: string): Promise<void> {
  await driver.findElement(By.css(`#${id} option[value="${value}"]`)).click();
  await eventually(
    () => driver.executeScript("return document.getElementById(arguments[0]).value", id),
    value,
  );
}

/** Empties a text field and types `text` into it. */
export async function fill(driver: WebDriver, id: string, text: string): Promise<void> {
  const field = await driver.findElement(By.id(id));
  await field.clear();
  await field.sendKeys(text);
}

export async function openSettings(driver: WebDriver, opener = "profile-toggle"): Promise<void> {
  await click(driver, opener);
  await eventually(
    () => driver.executeScript("return document.getElementById('settings-dialog').open"),
    true,
  );
}

export async function closeSettings(driver: WebDriver): Promise<void> {
  await click(driver, "settings-close");
  await eventually(
    () => driver.executeScript("return document.getElementById('settings-dialog').open"),
    false,
  );
}

/** Adds a connection from the open settings dialog; answers the key field's value right after. */
export async function addConnection(
  driver: WebDriver,
  draft: { provider: string; name: string; baseUrl: string; key: string },
): Promise<string> {
  await click(driver, "connection-new");
  await choose(driver, "connection-provider", draft.provider);
  await fill(driver, "connection-name", draft.name);
  await fill(driver, "connection-url", draft.baseUrl);
  await fill(driver, "connection-key", draft.key);
  await click(driver, "connection-submit");
  return driver.executeScript<string>("return document.getElementById('connection-key').value");
}

export const CONNECTION_SAVED =
  "Bağlantı kaydedildi. AI sekmesinden model listesini yükleyebilirsin.";

/** Adds a connection from the settings dialog, opened and closed around it, once saved. */
export async function saveNewConnection(
  driver: WebDriver,
  draft: { provider: string; name: string; baseUrl: string; key: string },
): Promise<void> {
  await openSettings(driver);
  await addConnection(driver, draft);
  await eventually(() => textOf(driver, "settings-feedback"), CONNECTION_SAVED);
  await closeSettings(driver);
}

/** Clicks the card of the connection named `name` in the settings dialog. */
export async function editConnection(driver: WebDriver, name: string): Promise<void> {
  const cards = await driver.findElements(By.css("#connection-list .connection-card"));
  for (const card of cards) {
    if ((await card.findElement(By.css("strong")).getText()) === name) {
      await card.click();
      return;
    }
  }
  throw new Error(`no connection card "${name}"`);
}

/** Opens the AI panel. */
export async function openAIPanel(driver: WebDriver): Promise<void> {
  const hidden = await driver.executeScript("return document.getElementById('ai-panel').hidden");
  if (hidden) await click(driver, "ai-toggle");
  await eventually(
    () => driver.executeScript("return document.getElementById('ai-panel').hidden"),
    false,
  );
}

/** The AI panel's feedback line and whether it is an error. */
export function feedback(driver: WebDriver): Promise<[string, string]> {
  return driver.executeScript<[string, string]>(
    `const line = document.getElementById("ai-feedback");
     return [line.textContent, line.dataset.error];`,
  );
}

/** Replaces the editor's text by `text`, typed. */
export async function typeDocument(driver: WebDriver, text: string): Promise<void> {
  const editor = await driver.findElement(By.css("#editor .ql-editor"));
  await editor.click();
  await editor.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
  await editor.sendKeys(text);
  await eventually(() => editorText(driver), `${text}\n`.replace(/\n\n$/, "\n"));
}

/** Puts the caret after `offset` characters of the editor's text (a line break counts one). */
export async function caretAt(driver: WebDriver, offset: number): Promise<void> {
  await selectText(driver, offset, 0);
}

/**
 * Selects `length` characters from `offset` of the editor's text (a line break counts one),
 * as a drag with the mouse would.
 */
export async function selectText(driver: WebDriver, offset: number, length: number) {
  // Answers once the editor has seen the change: Quill reads the selection in a timer that
  // its "selectionchange" listener starts, so a later timer of a later listener runs after it.
  await driver.executeAsyncScript(
    `const [offset, length, done] = arguments;
     const root = document.querySelector("#editor .ql-editor");
     const locate = (target) => {
       let count = 0;
       for (const block of root.children) {
         const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
         for (let node; (node = walker.nextNode()); count += node.data.length) {
           if (target <= count + node.data.length) return [node, target - count];
         }
         if (target === count) return [block, 0];
         count += 1;
       }
       throw new Error("offset beyond the text");
     };
     const [startNode, start] = locate(offset);
     const [endNode, end] = locate(offset + length);
     // A drag starts with a press in the text, which is what makes its selection the user's,
     // and ends over the text: a release elsewhere hides the word toolbar shortly after.
     const pointAt = (node, at) => {
       const caret = document.createRange();
       caret.setStart(node, at);
       const box = caret.getClientRects()[0] ?? node.parentElement.getBoundingClientRect();
       return { clientX: box.left, clientY: (box.top + box.bottom) / 2 };
     };
     root.dispatchEvent(
       new PointerEvent("pointerdown", { bubbles: true, button: 0, ...pointAt(startNode, start) }),
     );
     root.dispatchEvent(
       new PointerEvent("pointerup", { bubbles: true, button: 0, ...pointAt(endNode, end) }),
     );
     root.focus();
     const selection = document.getSelection();
     const same = selection.rangeCount > 0 && selection.anchorNode === startNode &&
       selection.anchorOffset === start && selection.focusNode === endNode &&
       selection.focusOffset === end;
     if (same) return done();
     document.addEventListener("selectionchange", () => setTimeout(done, 20), { once: true });
     selection.setBaseAndExtent(startNode, start, endNode, end);`,
    offset,
    length,
  );
}

/**
 * Waits until the AI panel takes a click on "generate": the button enabled and the scope
 * drawn. On a loaded machine the panel can still be catching up with the caret or the
 * previous request, and a click then is ignored.
 */
async function generateReady(driver: WebDriver): Promise<void> {
  const ready = () =>
    driver.executeScript<boolean>(
      `const scope = document.getElementById("ai-scope-description").textContent;
       return !document.getElementById("ai-generate").disabled && scope !== "" &&
         scope !== "Kapsam seç" && document.getElementById("ai-cancel").hidden;`,
    );
  try {
    await eventually(ready, true);
  } catch {
    const [text, isError] = await feedback(driver);
    throw new Error(
      `the panel never took a click on generate (the scope "${await textOf(driver, "ai-scope-description")}", ` +
        `the feedback${isError === "true" ? " an error" : ""}: "${text}")`,
    );
  }
}

/**
 * Clicks "generate" once the panel takes it and waits until the request it started has ended;
 * answers the feedback line. Fails when a click the button had started no request: waiting
 * for its end would pass at once and leave the case's scripted reply to a later request. A
 * click that never reached the button (the panel moved under the driver's pointer) started
 * nothing and is safe to repeat: it is sent again, logged, up to three clicks in all.
 */
export async function generate(driver: WebDriver): Promise<[string, string]> {
  await generateReady(driver);
  // The cancel button shows while a request runs. Its records keep a request that ended
  // before the next look: a shown button hidden again leaves a record with no old value.
  // Every click the page has is noted with where it landed.
  const idle = await driver.executeScript<boolean>(
    `const cancel = document.getElementById("ai-cancel");
     const state = { seen: false, clicks: [] };
     const note = (records) => (state.seen ||= records.some((r) => r.oldValue === null));
     state.watch = new MutationObserver(note);
     state.watch.observe(cancel, { attributeFilter: ["hidden"], attributeOldValue: true });
     state.note = note;
     state.onClick = (event) => {
       const button = document.getElementById("ai-generate");
       const target = event.target instanceof Element ? event.target : event.target?.parentElement;
       state.clicks.push(button.contains(target)
         ? (button.disabled ? "the button, disabled" : "the button, enabled")
         : target ? target.tagName.toLowerCase() + (target.id ? "#" + target.id : "") : "nothing");
     };
     document.addEventListener("click", state.onClick, true);
     window.teGenerate = state;
     return cancel.hidden;`,
  );
  if (!idle) throw new Error("a request was still running before the click on generate");
  const started = () =>
    driver.executeScript<boolean>(
      `const state = window.teGenerate;
       state.note(state.watch.takeRecords());
       return state.seen || !document.getElementById("ai-cancel").hidden;`,
    );
  try {
    for (let attempt = 1; ; attempt++) {
      await click(driver, "ai-generate");
      try {
        await eventually(started, true, 10_000);
        break;
      } catch {
        const [disabled, clicks] = await driver.executeScript<[boolean, string[]]>(
          "return [document.getElementById('ai-generate').disabled, window.teGenerate.clicks]",
        );
        const reached = clicks.some((where) => where.startsWith("the button"));
        if (!reached && attempt < 3) {
          console.error(
            `generate: the click reached no button (the page had clicks on: ` +
              `[${clicks.join(", ")}]); clicking again (${attempt})`,
          );
          continue;
        }
        const [text, isError] = await feedback(driver);
        throw new Error(
          `the click on generate started no request (the button ${disabled ? "disabled" : "enabled"}, ` +
            `the page had clicks on: [${clicks.join(", ")}], ` +
            `the feedback${isError === "true" ? " an error" : ""}: "${text}")`,
        );
      }
    }
  } finally {
    await driver.executeScript(
      `window.teGenerate.watch.disconnect();
       document.removeEventListener("click", window.teGenerate.onClick, true);
       delete window.teGenerate;`,
    );
  }
  await eventually(
    () => driver.executeScript("return document.getElementById('ai-cancel').hidden"),
    true,
  );
  return feedback(driver);
}

/**
 * Signs in with a password from the settings dialog, opened by the button `opener` (the
 * news section's own while it is shown), and waits until the dialog closed.
 */
export async function signInFromSettings(
  driver: WebDriver,
  email: string,
  password: string,
  opener = "profile-toggle",
): Promise<void> {
  await openSettings(driver, opener);
  await fill(driver, "corvellan-email", email);
  await fill(driver, "corvellan-password", password);
  await driver.executeScript("document.getElementById('corvellan-password-form').requestSubmit()");
  await eventually(
    () => driver.executeScript("return document.getElementById('settings-dialog').open"),
    false,
  );
}

/** The maker service's approval of a sign-in, as its login and token calls answer. */
export function signInApproval(token: string, email: string): string {
  return JSON.stringify({ status: "approved", access_token: token, email, expires_in: 3600 });
}

/** A web sign-in on the fake maker service: code "BCDF-2345" polled every 5 s, one
 * "pending" answer, then the approval. */
export async function scriptWebSignIn(fake: FakeServices, deviceCode: string, approval: string) {
  const start = { device_code: deviceCode, user_code: "BCDF-2345", expires_in: 300, interval: 5 };
  await fake.script("POST", "/api/auth/tellora/start", [
    { status: 200, body: JSON.stringify(start) },
  ]);
  await fake.script("POST", "/api/auth/tellora/token", [
    { status: 200, body: '{"status":"pending"}' },
    { status: 200, body: approval },
  ]);
}

/** The chat reply of an OpenAI-compatible server. */
export function chatReply(text: string, model: string): string {
  return JSON.stringify({
    model,
    choices: [{ finish_reason: "stop", message: { role: "assistant", content: text } }],
  });
}
