/**
 * What the help and reference end-to-end files share: the fake hosts and paths, scripted
 * replies, and readers of what the panels show.
 */
import type { WebDriver } from "selenium-webdriver";
import { click, eventually, textOf } from "./ai-ui";
import type { FakeServices, RecordedRequest } from "./fake-services";

export const HELP_HOST = "corvellan.example";
export const WIKIPEDIA = "tr.wikipedia.org";
export const WIKTIONARY = "tr.wiktionary.org";
export const HOSTS = [HELP_HOST, WIKIPEDIA, WIKTIONARY];
export const ASK = "/v1/help/ask";
export const API = "/w/api.php";
export const JSON_TYPE: [string, string] = ["content-type", "application/json"];
export const TEXT = "Ankara Üniversitesi kitap";
export const ANSWERED = "Corvellan yardım asistanı · Ücretsiz";
export const CANCELLED = "Yardım isteği iptal edildi.";
export const SCREENSHOTS = process.env.TELLORA_SCREENSHOTS ?? "/tmp";

export const header = (request: RecordedRequest, name: string) =>
  request.headers.filter(([key]) => key.toLowerCase() === name).map(([, value]) => value);
export const hostOf = (request: RecordedRequest) => header(request, "host")[0]?.split(":")[0];

export function hits(...titles: string[]): string {
  return JSON.stringify({
    batchcomplete: true,
    query: {
      search: titles.map((title) => ({
        ns: 0,
        title,
        snippet: `<span class="searchmatch">${title}</span> hakkında kısa özet`,
      })),
    },
  });
}

export function helpAnswer(answer: string, model = "help-1"): string {
  return JSON.stringify({ answer, model, cached: false });
}

/** Has the fake help service hold the next question until released. */
export const holdQuestion = (fake: FakeServices) =>
  fake.script(
    "POST",
    ASK,
    [{ status: 200, headers: [JSON_TYPE], body: helpAnswer("geç"), hold: true }],
    HELP_HOST,
  );

export const messages = (driver: WebDriver) =>
  driver.executeScript<string[][]>(
    `return [...document.querySelectorAll("#help-messages p")].map((p) =>
       [p.className.replace("help-message help-message-", ""), p.textContent]);`,
  );
export const cardTitles = (driver: WebDriver) =>
  driver.executeScript<string[]>(
    `return [...document.querySelectorAll("#reference-results summary")].map((s) => s.textContent);`,
  );

/** Runs a `window.tellora` call in the page; answers its value or its error's message. */
export function bridgeCall(driver: WebDriver, call: string, ...args: unknown[]) {
  return driver.executeAsyncScript<{ ok: boolean; value?: unknown; error?: string }>(
    `const done = arguments[arguments.length - 1];
     const args = [...arguments].slice(1, -1);
     window.tellora[arguments[0]](...args).then(
       (value) => done({ ok: true, value: value ?? null }),
       (error) => done({ ok: false, error: String(error && error.message) }));`,
    call,
    ...args,
  );
}

/** Starts a call left running; a program that ends meanwhile ends it too. */
export function startCall(driver: WebDriver, call: string, ...args: unknown[]): void {
  bridgeCall(driver, call, ...args).catch(() => undefined);
}

export async function lookup(driver: WebDriver, source: string, status: string) {
  await click(driver, `reference-${source}`);
  await eventually(() => textOf(driver, "reference-status"), status);
}
