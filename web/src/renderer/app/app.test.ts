// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import {
  startApplicationsOnFreshPages,
  trackApplication,
} from "../../../tests/started-applications";
import {
  byId,
  chooseExport,
  documentOf,
  environment,
  fakeBridge,
  messageText,
  READ_ERROR,
  started,
  statusText,
  WRITE_ERROR,
  type Handlers,
} from "../../../tests/app-fixture";
import { emptyAttribution } from "../../model/attribution";
import type { Document, Workspace } from "../../model/document-codec";
import { recordOfferedFamilies } from "../../shell/desktop-bridge";
import { InstagramCardPanel } from "../outputs/instagram-card";
import { CLOSE_ABORTED, CLOSE_WITHOUT_STORING, DOCUMENT_LIMIT, setUpApplication } from "./app";
import { CONTENT_REFUSED, LINK_REFUSED } from "../editor/text-guard";

startApplicationsOnFreshPages();
afterEach(() => vi.useRealTimers());

describe("start-up", () => {
  it.each<[string, Workspace | null]>([
    ["nothing stored", null],
    ["an empty document list", { version: 1, activeId: "yok", documents: [] }],
  ])("shows and stores the welcome document with %s", async (_about, stored) => {
    const { stores } = await started(stored);
    expect(byId<HTMLInputElement>("document-title").value).toBe("İlk sayfa");
    expect(document.body.classList.contains("is-loading")).toBe(false);
    expect(statusText()).toBe("Bu bilgisayara kaydedildi");
    expect(stores).toHaveLength(1);
    expect(stores[0]!.documents.map((item) => item.title)).toEqual(["İlk sayfa"]);
    expect(byId("document-count").textContent).toBe("1");
    expect(byId("word-count").textContent).toBe("26 kelime");
  });

  it("makes the first document active when the active one is missing, and stores that", async () => {
    const stored: Workspace = {
      version: 1,
      activeId: "kayip",
      documents: [documentOf("a", [{ insert: "Bir\n" }]), documentOf("b", [{ insert: "İki\n" }])],
    };
    const { stores } = await started(stored);
    expect(stores.map((workspace) => workspace.activeId)).toEqual(["a"]);
    expect(byId("document-list").querySelector(".is-active strong")?.textContent).toBe("Belge a");
  });

  it("stays in its loading state after a failed load and stores nothing", async () => {
    const { stores, app } = await started(new Error(READ_ERROR));
    expect(statusText()).toBe("Açılamadı");
    expect(messageText()).toBe(`İşlem tamamlanamadı. ${READ_ERROR}`);
    expect(document.body.classList.contains("is-loading")).toBe(true);
    expect(app.editor.isEnabled()).toBe(false);
    byId<HTMLButtonElement>("new-document").click();
    await Promise.resolve();
    expect(stores).toEqual([]);
  });
});

describe("editing", () => {
  it("shows what no output can carry in a pasted title as U+FFFD, the caret kept", async () => {
    const { stores, app } = await started(null);
    const title = byId<HTMLInputElement>("document-title");
    title.value = "\u001b[1mRapor\u0000 \ud800son\u0085\u007f\u009f\t.";
    title.setSelectionRange(10, 10);
    title.dispatchEvent(new Event("input"));
    const safe = "\ufffd[1mRapor\ufffd \ufffdson\ufffd\ufffd\ufffd\ufffd.";
    expect([title.value, title.selectionStart, title.selectionEnd]).toEqual([safe, 10, 10]);
    expect(app.activeDocument().title).toBe(safe);
    expect(byId("document-list").querySelector(".is-active strong")?.textContent).toBe(safe);
    expect(byId("window-document").textContent).toBe(safe);
    expect(document.title.startsWith(`${safe} — `)).toBe(true);
    await app.flushWorkspace();
    expect(stores.at(-1)?.documents[0]!.title).toBe(safe);
  });

  it("stores a title a control character came into before, shown as U+FFFD", async () => {
    const title = "Eski\u0007 başlık\u0080";
    const held = documentOf("a", [{ insert: "Metin\n" }], { title });
    const { stores } = await started({ version: 1, activeId: "a", documents: [held] });
    const safe = "Eski\ufffd başlık\ufffd";
    expect(byId<HTMLInputElement>("document-title").value).toBe(safe);
    expect(stores.map((stored) => stored.documents[0]!.title)).toEqual([safe]);
  });

  it.each<[string, string, Record<string, unknown>, string | null]>([
    ["a script link", "tık", { link: "javascript:alert(1)" }, LINK_REFUSED],
    ["a mail link in capitals", "yaz", { link: "MAILTO:ad@ornek.com" }, null],
  ])("guards %s", async (_about, text, formats, refusal) => {
    const { app } = await started(null);
    const before = app.editor.getContents();
    app.editor.insertText(0, "önce ", "user");
    app.editor.insertText(0, text, formats, "user");
    if (refusal === null) {
      expect(app.editor.getText().startsWith(`${text}önce `)).toBe(true);
      return;
    }
    expect(messageText()).toBe(refusal);
    expect(app.editor.getText().startsWith("önce ")).toBe(true);
    expect(app.editor.history.stack.undo).toEqual([]);
    expect(before.length()).toBeLessThan(app.editor.getLength());
  });

  it("reverts a paste beyond two million characters and clears the undo history", async () => {
    const { app } = await started(null);
    app.editor.insertText(0, "x", "user");
    const length = app.editor.getLength();
    app.editor.insertText(0, "a".repeat(2_000_000), "user");
    expect(app.editor.getLength()).toBe(length);
    expect(app.editor.history.stack.undo).toEqual([]);
    expect(messageText()).toBe(CONTENT_REFUSED);
    expect(byId<HTMLButtonElement>("undo").disabled).toBe(true);
  });

  it("keeps the stored delta of a read-only document and says so", async () => {
    const strange = documentOf("eski", [
      { insert: "Başlık" },
      { insert: "\n", attributes: { header: 7 } },
    ]);
    const { stores, app } = await started({ version: 1, activeId: "eski", documents: [strange] });
    expect(byId("document-compatibility").hidden).toBe(false);
    expect(statusText()).toBe("Salt okunur · aslı korunuyor");
    expect(app.editor.isEnabled()).toBe(false);
    expect(byId<HTMLInputElement>("document-title").disabled).toBe(true);
    app.editor.insertText(0, "değişmez", "api");
    byId<HTMLButtonElement>("new-document").click();
    // The new document's store can take seconds on a loaded machine.
    await vi.waitFor(() => expect(stores).toHaveLength(1), { timeout: 15_000 });
    expect(stores[0]!.documents.find((item) => item.id === "eski")).toEqual(strange);
  });

  it("gives an editable document without attribution an empty one and stores it once", async () => {
    vi.useFakeTimers();
    const bare = documentOf("yalin", [{ insert: "Metin\n" }]);
    delete (bare as Partial<Document>).attribution;
    const fake = fakeBridge({ version: 1, activeId: "yalin", documents: [bare] });
    await setUpApplication(fake.bridge, environment).initialization;
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.stores).toHaveLength(1);
    expect(fake.stores[0]!.documents[0]!.attribution).toEqual(emptyAttribution());
  });
});

describe("commands", () => {
  it("refuses a 101st document and changes nothing", async () => {
    const documents = Array.from({ length: 100 }, (_, i) =>
      documentOf(`d${i}`, [{ insert: "\n" }]),
    );
    const { stores } = await started({ version: 1, activeId: "d0", documents });
    byId<HTMLButtonElement>("new-document").click();
    await vi.waitFor(() => expect(messageText()).toBe(DOCUMENT_LIMIT));
    expect(byId("document-count").textContent).toBe("100");
    expect(stores).toEqual([]);
  });

  it("shows a document switched to from the top of the page", async () => {
    const stored: Workspace = {
      version: 1,
      activeId: "a",
      documents: [documentOf("a", [{ insert: "Bir\n" }]), documentOf("b", [{ insert: "İki\n" }])],
    };
    const { app } = await started(stored);
    const pageScroll = byId("page-scroll");
    pageScroll.scrollTop = 300;
    pageScroll.dispatchEvent(new Event("scroll"));
    byId("document-list").querySelectorAll<HTMLButtonElement>(".document-item")[1]!.click();
    await vi.waitFor(() => expect(app.activeDocument().id).toBe("b"));
    expect(pageScroll.scrollTop).toBe(0);
  });

  it("runs menu saves one at a time and reports the saved file by name", async () => {
    const { handlers, saveDocument } = await started(null);
    handlers.menu!("save");
    handlers.menu!("save-as");
    await vi.waitFor(() => expect(messageText()).toBe("Not.tlra dosyası kaydedildi."));
    expect(saveDocument).toHaveBeenCalledTimes(1);
    expect(saveDocument).toHaveBeenCalledWith(
      expect.objectContaining({ title: "İlk sayfa" }),
      "tellora",
      false,
      undefined,
    );
  });

  it.each([
    ["menu save", (h: Handlers) => h.menu!("save"), "saveDocument", ["tellora", false, undefined]],
    [
      "menu save-as",
      (h: Handlers) => h.menu!("save-as"),
      "saveDocument",
      ["tellora", true, undefined],
    ],
    [
      "menu export-text",
      (h: Handlers) => h.menu!("export-text"),
      "saveDocument",
      ["txt", true, undefined],
    ],
    [
      "menu export-pdf",
      (h: Handlers) => h.menu!("export-pdf"),
      "saveDocument",
      ["pdf", true, undefined],
    ],
    ["export menu html", () => chooseExport("html"), "saveDocument", ["html", true, undefined]],
    ["export menu template", () => chooseExport("imrad"), "saveDocument", ["docx", true, "imrad"]],
    ["menu print", (h: Handlers) => h.menu!("print"), "printDocument", []],
  ] as const)(
    "%s writes the document in memory when the workspace cannot be stored",
    async (_about, trigger, call, rest) => {
      const fake = await started(null);
      fake.refuseStores();
      fake.app.editor.insertText(0, "Kaybolmaz ", "user");
      trigger(fake.handlers);
      const bridgeCall = fake[call];
      await vi.waitFor(() => expect(bridgeCall).toHaveBeenCalledOnce());
      const [written, ...others] = bridgeCall.mock.calls[0] as unknown as [Document, ...unknown[]];
      expect(written.delta.ops[0]!.insert.startsWith("Kaybolmaz ")).toBe(true);
      expect(others).toEqual(rest);
      expect(statusText()).toBe("Kaydedilemedi");
      if (call === "saveDocument") {
        await vi.waitFor(() => expect(messageText()).toBe("Not.tlra dosyası kaydedildi."));
      } else {
        expect(messageText()).toBeNull();
      }
      expect(fake.stores).toHaveLength(1);
    },
  );

  it("opens the Instagram card on the text in memory when the workspace cannot be stored", async () => {
    const open = vi.spyOn(InstagramCardPanel.prototype, "open").mockImplementation(() => undefined);
    const fake = fakeBridge(null);
    recordOfferedFamilies(fake.bridge, ["outputs"]);
    const app = trackApplication(setUpApplication(fake.bridge, environment));
    await app.initialization;
    fake.refuseStores();
    app.editor.insertText(0, "Kaybolmaz ", "user");
    chooseExport("instagram-image");
    await vi.waitFor(() => expect(open).toHaveBeenCalledOnce());
    expect(open.mock.calls[0]![0].text.startsWith("Kaybolmaz ")).toBe(true);
    expect(statusText()).toBe("Kaydedilemedi");
    expect(messageText()).toBeNull();
  });

  it("replaces an opened document of the same id in place and shows its warnings", async () => {
    const stored: Workspace = {
      version: 1,
      activeId: "a",
      documents: [documentOf("a", [{ insert: "Bir\n" }]), documentOf("b", [{ insert: "İki\n" }])],
    };
    const { openDocument, stores } = await started(stored);
    const reopened = documentOf("b", [{ insert: "Yeniden açıldı\n" }], { title: "Dosyadan" });
    openDocument.mockResolvedValueOnce({ document: reopened, warnings: ["Bir.", "İki.", "Üç."] });
    byId<HTMLButtonElement>("open-document").click();
    await vi.waitFor(() => expect(messageText()).toBe("Bir. İki."));
    expect(byId("message-bar").title).toBe("Bir.\nİki.\nÜç.");
    const names = [...document.querySelectorAll(".document-item strong")].map((n) => n.textContent);
    expect(names).toEqual(["Belge a", "Dosyadan"]);
    await vi.waitFor(() => expect(stores.at(-1)?.activeId).toBe("b"));
    expect(stores.at(-1)!.documents[1]).toEqual(reopened);
  });

  it("always sets the export menu back to its first entry", async () => {
    const { saveDocument } = await started(null);
    const menu = byId<HTMLSelectElement>("export-format");
    menu.value = "txt";
    menu.dispatchEvent(new Event("change"));
    expect(menu.value).toBe("");
    await vi.waitFor(() =>
      expect(saveDocument).toHaveBeenCalledWith(expect.anything(), "txt", true, undefined),
    );
  });

  it("starts no export while keys move through the list, and the entry Enter chooses", async () => {
    const { saveDocument } = await started(null);
    const menu = byId<HTMLSelectElement>("export-format");
    menu.focus();
    const press = (key: string) =>
      menu.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    for (const value of ["docx", "pdf"]) {
      // WebKit moves the closed list and reports a change within the key's own task.
      press("ArrowDown");
      menu.value = value;
      menu.dispatchEvent(new Event("change"));
    }
    expect(menu.value).toBe("pdf");
    press("Enter");
    expect(menu.value).toBe("");
    await vi.waitFor(() => expect(saveDocument).toHaveBeenCalledOnce());
    expect(saveDocument).toHaveBeenCalledWith(expect.anything(), "pdf", true, undefined);
  });
});

describe("closing", () => {
  it("stores a pending change before it lets the close go on", async () => {
    const { app, handlers, stores } = await started(null);
    app.editor.insertText(0, "son ", "user");
    await handlers.beforeClose!();
    expect(stores.at(-1)!.documents[0]!.delta.ops[0]!.insert.startsWith("son ")).toBe(true);
    expect(app.editor.isEnabled()).toBe(false);
    expect(byId<HTMLButtonElement>("save-document").disabled).toBe(true);
  });

  it("stores the text of a composition under way", async () => {
    const { app, handlers, stores } = await started(null);
    const line = app.editor.root.querySelector("p")!;
    line.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
    // The engine changes the text node in place; the editor observes the change and holds it
    // back until the composition ends.
    (line.firstChild as Text).insertData(0, "yazılan ");
    await new Promise((done) => setTimeout(done));
    await handlers.beforeClose!();
    expect(stores.at(-1)!.documents[0]!.delta.ops[0]!.insert.startsWith("yazılan ")).toBe(true);
  });

  it.each([
    ["declined", false],
    ["accepted", true],
  ])("asks once when the store fails, and the answer %s decides", async (_about, answer) => {
    const { app, handlers, refuseStores } = await started(null);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(answer);
    byId<HTMLButtonElement>("redo").disabled = true;
    refuseStores();
    app.editor.insertText(0, "kaybolur ", "user");
    const closing = Promise.resolve().then(() => handlers.beforeClose!());
    if (answer) {
      await closing;
      expect(byId<HTMLButtonElement>("save-document").disabled).toBe(true);
    } else {
      await expect(closing).rejects.toThrow(WRITE_ERROR);
      // Every control has its earlier state back.
      expect(byId<HTMLButtonElement>("save-document").disabled).toBe(false);
      expect(byId<HTMLButtonElement>("redo").disabled).toBe(true);
      expect(app.editor.isEnabled()).toBe(true);
      expect(messageText()).toBe(`İşlem tamamlanamadı. ${WRITE_ERROR}`);
    }
    expect(confirm.mock.calls).toEqual([[CLOSE_WITHOUT_STORING]]);
  });

  it.each([
    ["after it was aborted", true],
    ["while a newer one runs", false],
  ])("a close that fails late %s neither asks nor gives the page back", async (_, aborted) => {
    const { app, handlers, holdNextStore } = await started(null);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    byId<HTMLButtonElement>("redo").disabled = true;
    const failStore = holdNextStore();
    app.editor.insertText(0, "geç ", "user");
    const first = Promise.resolve(handlers.beforeClose!());
    first.catch(() => undefined);
    if (aborted) {
      handlers.closeAborted!();
      expect(byId<HTMLButtonElement>("save-document").disabled).toBe(false);
    }
    const second = Promise.resolve(handlers.beforeClose!());
    failStore(new Error(WRITE_ERROR));
    await expect(first).rejects.toThrow(WRITE_ERROR);
    // The newer close stores the text and keeps the page.
    await second;
    expect(confirm).not.toHaveBeenCalled();
    expect(app.editor.isEnabled()).toBe(false);
    expect(byId<HTMLButtonElement>("save-document").disabled).toBe(true);
    expect(messageText()).toBe(aborted ? CLOSE_ABORTED : null);
    // Giving up the newer one brings back the states from before the first.
    handlers.closeAborted!();
    expect(app.editor.isEnabled()).toBe(true);
    expect(byId<HTMLButtonElement>("save-document").disabled).toBe(false);
    expect(byId<HTMLButtonElement>("redo").disabled).toBe(true);
  });

  it("gives the page back when the native side aborts the close", async () => {
    const { app, handlers } = await started(null);
    await handlers.beforeClose!();
    handlers.closeAborted!();
    expect(app.editor.isEnabled()).toBe(true);
    expect(byId<HTMLButtonElement>("new-document").disabled).toBe(false);
    expect(messageText()).toBe("Kapatma veya güncelleme tamamlanamadı. Belgen açık kaldı.");
  });
});

describe("panels", () => {
  it("take part in the close and get the page back when their part fails", async () => {
    const { app, handlers, stores } = await started(null);
    const resumed = vi.fn();
    app.panels.register({
      prepareClose: async () => {
        throw new Error("Panel kapanamadı.");
      },
      resumeAfterCloseFailure: resumed,
    });
    await expect(handlers.beforeClose!()).rejects.toThrow("Panel kapanamadı.");
    expect(resumed).toHaveBeenCalledOnce();
    expect(app.editor.isEnabled()).toBe(true);
    expect(messageText()).toBe("İşlem tamamlanamadı. Panel kapanamadı.");
    expect(stores).toHaveLength(1);
  });

  it("hold the page until every part of a close ended, also after one failed", async () => {
    const { app, handlers } = await started(null);
    const slow = deferred<void>();
    const resumed = vi.fn();
    app.panels.register({
      prepareClose: async () => {
        throw new Error("Panel kapanamadı.");
      },
    });
    app.panels.register({ prepareClose: () => slow.promise, resumeAfterCloseFailure: resumed });
    const close = handlers.beforeClose!() as Promise<unknown>;
    close.catch(() => undefined);
    await new Promise((done) => setTimeout(done, 0));
    expect(app.editor.isEnabled()).toBe(false);
    expect(resumed).not.toHaveBeenCalled();
    slow.resolve();
    await expect(close).rejects.toThrow("Panel kapanamadı.");
    expect(resumed).toHaveBeenCalledOnce();
    expect(app.editor.isEnabled()).toBe(true);
  });

  it("answer their menu actions and export entries", async () => {
    const { app, handlers, saveDocument } = await started(null);
    const updates = vi.fn();
    const card = vi.fn(async () => undefined);
    app.panels.register({ menuActions: { updates }, exportActions: { "instagram-image": card } });
    handlers.menu!("updates");
    expect(updates).toHaveBeenCalledOnce();
    const menu = byId<HTMLSelectElement>("export-format");
    menu.value = "instagram-image";
    menu.dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(card).toHaveBeenCalledOnce());
    expect(menu.value).toBe("");
    expect(saveDocument).not.toHaveBeenCalled();
  });

  it("ignore the updates menu while a save runs, and take it once the save ends", async () => {
    const { app, handlers, saveDocument } = await started(null);
    const updates = vi.fn();
    app.panels.register({ menuActions: { updates } });
    let finish: () => void = () => undefined;
    saveDocument.mockImplementationOnce(
      () => new Promise((resolve) => (finish = () => resolve({ canceled: true, path: "" }))),
    );
    handlers.menu!("save");
    await vi.waitFor(() => expect(saveDocument).toHaveBeenCalledOnce());
    handlers.menu!("updates");
    expect(updates).not.toHaveBeenCalled();
    finish();
    await vi.waitFor(() => {
      handlers.menu!("updates");
      expect(updates).toHaveBeenCalledOnce();
    });
  });

  it("ignore the updates menu while a close holds the page", async () => {
    const { app, handlers } = await started(null);
    const updates = vi.fn();
    app.panels.register({ menuActions: { updates } });
    await handlers.beforeClose!();
    handlers.menu!("updates");
    expect(updates).not.toHaveBeenCalled();
    handlers.closeAborted!();
    handlers.menu!("updates");
    expect(updates).toHaveBeenCalledOnce();
  });
});
