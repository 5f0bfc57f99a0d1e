// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { typeInField } from "../../../tests/field-typing";
import { loadPageDocument } from "../../../tests/page-document";
import { start, START_FAILURE, type EntryHost } from "./start";

type Answers = Record<string, () => unknown>;

/** A host whose commands answer from `answers` and whose listen fails for `refused` events. */
function host(answers: Answers, refused: string[] = [], loadApplication = async () => undefined) {
  const order: string[] = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  const global: Record<string, unknown> = {};
  const entry: EntryHost = {
    global,
    invoke: async (command) => {
      order.push(command);
      const answer = answers[command];
      if (answer === undefined) throw new Error("komut yok");
      return answer();
    },
    listen: async (event, callback) => {
      order.push(`listen ${event}`);
      if (refused.includes(event)) throw new Error("dinlenemedi");
      listeners.set(event, callback);
      return () => listeners.delete(event);
    },
    loadApplication: async () => {
      order.push(`application sees tellora: ${"tellora" in global}`);
      return loadApplication();
    },
  };
  return { entry, order, listeners, global };
}

const byId = (id: string) => document.getElementById(id)!;
const pdfOption = () =>
  document.querySelector<HTMLOptionElement>('#export-format option[value="pdf"]')!;

function startFailureShown(): boolean {
  return (
    byId("message-text").textContent === START_FAILURE &&
    byId("message-bar").dataset.kind === "error" &&
    !byId("message-bar").hidden &&
    !document.body.classList.contains("is-loading")
  );
}

beforeEach(() => {
  loadPageDocument();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("start", () => {
  it("publishes the bridge before the application runs, then routes the native edits", async () => {
    const { entry, order, global } = host({ print_supported: () => true });
    await start(entry);
    expect(order).toEqual([
      "print_supported",
      "listen tellora:update-state",
      "listen tellora:menu",
      "listen tellora:before-close",
      "listen tellora:close-aborted",
      "application sees tellora: true",
      "listen tellora:edit",
    ]);
    expect(Object.getOwnPropertyDescriptor(global, "tellora")).toMatchObject({
      writable: false,
      configurable: false,
      enumerable: false,
    });
    const bridge = global.tellora;
    expect(() => {
      global.tellora = {};
    }).toThrow(TypeError);
    expect(() => delete global.tellora).toThrow(TypeError);
    expect(global.tellora).toBe(bridge);
    expect(document.documentElement.dataset.desktopHost).toBe("vantor");
    expect(byId("print-document").hidden).toBe(false);
    expect(pdfOption().hidden || pdfOption().disabled).toBe(false);
    // The application module lifts the loading state once the workspace is shown.
    expect(document.body.classList.contains("is-loading")).toBe(true);
    expect(byId("message-bar").hidden).toBe(true);
  });

  it("subscribes while the print question is open and publishes the bridge once answered", async () => {
    let answer = (_available: boolean) => {};
    const { entry, order } = host({
      print_supported: () => new Promise<boolean>((done) => (answer = done)),
    });
    const started = start(entry);
    await vi.waitFor(() => expect(order).toContain("listen tellora:close-aborted"));
    await new Promise((done) => setTimeout(done, 10));
    expect(order).not.toContain("application sees tellora: true");
    answer(false);
    await started;
    expect(order).toContain("application sees tellora: true");
    expect(byId("print-document").hidden).toBe(true);
  });

  it.each([
    ["a rejected answer", () => Promise.reject(new Error("yok"))],
    ["a text answer", () => "true"],
    ["false", () => false],
  ])("hides printing and the PDF export after %s", async (_about, answer) => {
    const { entry } = host({ print_supported: answer });
    await start(entry);
    expect(document.documentElement.dataset.desktopHost).toBe("vantor");
    expect(byId("print-document").hidden).toBe(true);
    expect(pdfOption().hidden && pdfOption().disabled).toBe(true);
    expect(byId("message-bar").hidden).toBe(true);
  });

  it.each([
    ["the application module throws in its set-up", [], () => Promise.reject(new Error("kurulum"))],
    ["an event subscription of the bridge fails", ["tellora:before-close"], undefined],
    ["the edit subscription fails", ["tellora:edit"], undefined],
  ])("shows the start-up failure when %s", async (_about, refused, load) => {
    const { entry } = host({ print_supported: () => true }, refused, load);
    await start(entry);
    expect(startFailureShown()).toBe(true);
    expect(document.documentElement.dataset.desktopHost).toBeUndefined();
  });

  it("hands native undo to the focused text field's own history", async () => {
    const { entry, listeners } = host({ print_supported: () => true });
    await start(entry);
    const execCommand = vi.fn(() => true);
    document.execCommand = execCommand;
    const find = byId("find-query") as HTMLInputElement;
    find.focus();
    typeInField(find, "ara");
    listeners.get("tellora:edit")!("undo");
    expect(find.value).toBe("ar");
    expect(execCommand).not.toHaveBeenCalled();
  });
});
