// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import { focusHolder } from "../../../tests/focus-holder";
import { recordLayoutReads } from "../../../tests/layout-reads";
import { INVALID } from "../../model/ai-bridge";
import { HELP_GUIDES } from "./help-guides";
import * as H from "./help-panel";

function get<T extends HTMLElement = HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (found === null) throw new Error(id);
  return found as T;
}

const messages = () =>
  [...get("help-messages").children].map((node) => [
    node.className.replace("help-message help-message-", ""),
    node.textContent,
  ]);
const status = () => get("help-status").textContent;

function pressEscape(target: Element): KeyboardEvent {
  const key = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
  target.dispatchEvent(key);
  return key;
}

function setUp(closing = false, open = true) {
  document.body.replaceChildren();
  const toggleButton = document.createElement("button");
  toggleButton.id = "help-toggle";
  document.body.append(toggleButton);
  const state = { closing };
  let ids = 0;
  const calls = {
    askHelp: vi.fn<(request: unknown) => Promise<unknown>>(),
    cancelHelp: vi.fn<(id: string) => Promise<void>>(async () => undefined),
  };
  const panel = new H.HelpPanel({
    calls,
    isClosing: () => state.closing,
    toggleButton,
    newId: () => `id-${++ids}`,
  });
  if (open) panel.toggle(true);
  return { panel, calls, state, toggleButton };
}

async function type(text: string) {
  const input = get<HTMLInputElement>("help-question");
  input.value = text;
  input.dispatchEvent(new Event("input"));
}

async function send(text: string) {
  await type(text);
  get<HTMLFormElement>("help-form").requestSubmit();
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the help panel", () => {
  it("builds its markup with the greeting and four guides, hidden until toggled", () => {
    const { panel, toggleButton } = setUp();
    const root = get("help-panel");
    expect(root.getAttribute("role")).toBe("dialog");
    expect(root.getAttribute("aria-label")).toBe("Yardım asistanı");
    expect(root.hidden).toBe(false);
    expect(toggleButton.getAttribute("aria-expanded")).toBe("true");
    expect(get("help-close").textContent).toBe("×");
    expect(get("help-close").getAttribute("aria-label")).toBe("Yardımı kapat");
    expect([...get("help-guides").children].map((node) => node.textContent)).toEqual(
      HELP_GUIDES.map((guide) => guide.question),
    );
    expect(messages()).toEqual([["assistant", H.GREETING]]);
    const input = get<HTMLInputElement>("help-question");
    expect([input.maxLength, input.placeholder, input.autocomplete]).toEqual([
      500,
      "Nasıl yardımcı olabilirim?",
      "off",
    ]);
    expect(document.activeElement).toBe(input);
    expect(get("help-messages").getAttribute("aria-live")).toBe("polite");
    expect(get<HTMLButtonElement>("help-send").disabled).toBe(true);
    expect(get("help-cancel").hidden).toBe(true);
    panel.toggle();
    expect(root.hidden).toBe(true);
    expect(document.activeElement).toBe(toggleButton);
  });

  it("measures its log for a new message only while open", () => {
    const reads = recordLayoutReads();
    const { panel } = setUp(false, false);
    (get("help-guides").children[0] as HTMLButtonElement).click();
    // Closed, the greeting and a guide lay nothing out: at start-up the greeting would lay out
    // the whole page in the middle of its set-up.
    expect(reads()).toEqual([]);
    expect(messages()).toHaveLength(3);
    panel.toggle(true);
    (get("help-guides").children[1] as HTMLButtonElement).click();
    expect(reads()).toContain("getBoundingClientRect");
  });

  it("shows an answer that came while the news section covered the panel from its first line", async () => {
    let resized = () => {};
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          resized = callback;
        }
        observe() {}
      },
    );
    const { calls } = setUp();
    const held = deferred<unknown>();
    calls.askHelp.mockReturnValue(held.promise);
    await send("Kredo nedir?");
    const log = get("help-messages");
    let scrollTop = 50;
    Object.defineProperty(log, "scrollTop", {
      get: () => scrollTop,
      set: (value: number) => (scrollTop = value),
    });
    // Still open, but under the news section the panel has no box.
    log.getBoundingClientRect = () => new DOMRect();
    held.resolve({ answer: "Kredo bir birimdir.", model: "help-1", cached: false });
    await vi.runAllTimersAsync();
    expect(scrollTop).toBe(50);
    // Back in the editor's section: the answer's first line is at 640, the log's top at 100.
    log.getBoundingClientRect = () => new DOMRect(240, 100, 330, 400);
    log.lastElementChild!.getBoundingClientRect = () => new DOMRect(240, 640, 330, 120);
    resized();
    expect(scrollTop).toBe(590);
    // Shown once: a later resize leaves where the user scrolled to.
    scrollTop = 20;
    resized();
    expect(scrollTop).toBe(20);
  });

  it("builds the guides with the support texts of the platform", () => {
    expect(HELP_GUIDES[2]?.answer).toContain("adres http://127.0.0.1:11434/v1, yer tutucu");
    expect(HELP_GUIDES[3]?.answer).toMatch(/Geri al veya (Ctrl\+Z|⌘Z) ile tek işlem/u);
  });

  it("keeps at most 20 messages: ten guides push the greeting out", () => {
    setUp();
    const guide = get("help-guides").children[1] as HTMLButtonElement;
    for (let i = 0; i < 10; i++) guide.click();
    expect(messages()).toHaveLength(20);
    expect(messages()[0]).toEqual(["user", HELP_GUIDES[1]?.question]);
    expect(messages()[1]).toEqual(["guide", HELP_GUIDES[1]?.answer]);
    expect(status()).toBe(H.GUIDE_STATUS);
  });

  it.each([
    ["spaces", "   "],
    ["white space and U+0085", " \u0085\t\u0085 "],
  ])("sends nothing for a question of %s", async (_, text) => {
    const { calls } = setUp();
    await send(text);
    expect(get<HTMLButtonElement>("help-send").disabled).toBe(true);
    expect(calls.askHelp).not.toHaveBeenCalled();
    expect(messages()).toHaveLength(1);
  });

  it("refuses a question over 500 units and keeps it in the field", async () => {
    const { calls } = setUp();
    const long = "😀".repeat(250) + "a";
    await send(long);
    expect(status()).toBe(H.TOO_LONG);
    expect(get<HTMLInputElement>("help-question").value).toBe(long);
    expect(calls.askHelp).not.toHaveBeenCalled();
  });

  it("sends the trimmed question, disables the controls and shows the answer", async () => {
    const { calls } = setUp();
    const held = deferred<unknown>();
    calls.askHelp.mockReturnValue(held.promise);
    await send("  Kredo nedir?  ");
    expect(calls.askHelp).toHaveBeenCalledWith({ requestId: "id-1", question: "Kredo nedir?" });
    expect(get<HTMLInputElement>("help-question").value).toBe("");
    expect(status()).toBe(H.ASKING);
    expect(get<HTMLInputElement>("help-question").disabled).toBe(true);
    expect(get("help-cancel").hidden).toBe(false);
    expect(get("help-messages").getAttribute("aria-busy")).toBe("true");
    const guides = [...get("help-guides").children] as HTMLButtonElement[];
    expect(guides.every((guide) => guide.disabled)).toBe(true);
    held.resolve({ answer: "Kredo <b>bir</b>\nbirimdir.", model: "help-1", cached: false });
    await vi.runAllTimersAsync();
    expect(messages().slice(1)).toEqual([
      ["user", "Kredo nedir?"],
      ["assistant", "Kredo <b>bir</b>\nbirimdir."],
    ]);
    expect(get("help-messages").querySelector("b")).toBeNull();
    expect(status()).toBe(H.ANSWERED);
    expect(guides.some((guide) => guide.disabled)).toBe(false);
    expect(get("help-cancel").hidden).toBe(true);
  });

  it("shows the fallback notice in place of the answer text", async () => {
    const { calls } = setUp();
    calls.askHelp.mockResolvedValue({ answer: "metin", model: "fallback", cached: true });
    await send("soru");
    await vi.runAllTimersAsync();
    expect(messages().at(-1)).toEqual(["notice", H.FALLBACK_NOTICE]);
    expect(H.FALLBACK_NOTICE).toContain("destek@corvellan.example adresine");
    expect(status()).toBe(H.FALLBACK_STATUS);
  });

  it.each([
    ["a native message", new Error("Yardım isteği iptal edildi."), "Yardım isteği iptal edildi."],
    ["an answer without a model", { answer: "a" }, INVALID],
    ["an answer that is no object", "metin", INVALID],
  ])("shows %s as a notice", async (_, outcome, text) => {
    const { calls } = setUp();
    if (outcome instanceof Error) calls.askHelp.mockRejectedValue(outcome);
    else calls.askHelp.mockResolvedValue(outcome);
    await send("soru");
    await vi.runAllTimersAsync();
    expect(messages().at(-1)).toEqual(["notice", text]);
    expect(status()).toBe(H.FAILED_STATUS);
  });

  it("cancels while asking and drops the late answer", async () => {
    const { calls } = setUp();
    const held = deferred<unknown>();
    const cancelled = deferred<void>();
    calls.askHelp.mockReturnValue(held.promise);
    calls.cancelHelp.mockReturnValue(cancelled.promise);
    await send("soru");
    get("help-cancel").click();
    expect(calls.cancelHelp).toHaveBeenCalledWith("id-1");
    expect(status()).toBe(H.CANCELLED);
    expect(get("help-cancel").hidden).toBe(true);
    expect(get<HTMLInputElement>("help-question").disabled).toBe(true);
    const guides = [...get("help-guides").children] as HTMLButtonElement[];
    expect(guides[0]?.disabled).toBe(true);
    held.resolve({ answer: "geç", model: "m" });
    cancelled.reject(new Error("olmadı"));
    await vi.runAllTimersAsync();
    expect(messages().map(([, text]) => text)).not.toContain("geç");
    expect(status()).toBe(H.CANCELLED);
    expect(guides[0]?.disabled).toBe(false);
    expect(get<HTMLInputElement>("help-question").disabled).toBe(false);
  });

  it("cancels the question when closed with ×, and with Escape kept from the editor", async () => {
    const { calls } = setUp();
    calls.askHelp.mockReturnValue(new Promise(() => undefined));
    await send("soru");
    get("help-close").click();
    expect(get("help-panel").hidden).toBe(true);
    expect(calls.cancelHelp).toHaveBeenCalledWith("id-1");
    await vi.runAllTimersAsync();
    const { panel } = setUp();
    panel.toggle(true);
    const outside = vi.fn();
    document.body.addEventListener("keydown", outside);
    const key = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    get("help-question").dispatchEvent(key);
    expect(key.defaultPrevented).toBe(true);
    expect(outside).not.toHaveBeenCalled();
    expect(get("help-panel").hidden).toBe(true);
  });

  it("keeps the focus in the panel while asking and cancelling, so Escape still closes it", async () => {
    const { calls } = setUp();
    const answer = deferred<unknown>();
    calls.askHelp.mockReturnValueOnce(answer.promise);
    get("help-question").focus();
    await send("soru");
    expect(get("help-panel").contains(focusHolder())).toBe(true);
    answer.resolve({ answer: "yanıt", model: "m" });
    await vi.runAllTimersAsync();
    expect(focusHolder()).toBe(get("help-question"));

    const cancelled = deferred<void>();
    calls.askHelp.mockReturnValueOnce(new Promise(() => undefined));
    calls.cancelHelp.mockReturnValueOnce(cancelled.promise);
    get("help-send").focus();
    await send("ikinci soru");
    get("help-cancel").focus();
    get("help-cancel").click();
    expect(get("help-panel").contains(focusHolder())).toBe(true);
    cancelled.resolve();
    await vi.runAllTimersAsync();
    expect(focusHolder()).toBe(get("help-question"));

    calls.askHelp.mockReturnValueOnce(new Promise(() => undefined));
    await send("üçüncü soru");
    expect(pressEscape(focusHolder()).defaultPrevented).toBe(true);
    expect(get("help-panel").hidden).toBe(true);
    expect(calls.cancelHelp).toHaveBeenLastCalledWith("id-3");
  });

  it("does nothing while closing and gives the controls back after an aborted close", async () => {
    const { panel, calls, state } = setUp();
    const held = deferred<unknown>();
    calls.askHelp.mockReturnValue(held.promise);
    await send("soru");
    state.closing = true;
    await panel.prepareClose();
    expect(calls.cancelHelp).toHaveBeenCalledWith("id-1");
    held.resolve({ answer: "geç", model: "m" });
    await vi.runAllTimersAsync();
    panel.toggle(false);
    expect(get("help-panel").hidden).toBe(false);
    (get("help-guides").children[0] as HTMLButtonElement).click();
    expect(messages().map(([, text]) => text)).not.toContain("geç");
    expect(get<HTMLInputElement>("help-question").disabled).toBe(true);
    state.closing = false;
    panel.resumeAfterCloseFailure();
    expect(get<HTMLInputElement>("help-question").disabled).toBe(false);
  });
});
