// @vitest-environment jsdom
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadPageDocument } from "../../../tests/page-document";
import type { Document } from "../../model/document-codec";
import { ArticleDialog } from "./article-dialog";

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;

function article(text: string, language: Document["language"] = "tr"): Document {
  return {
    id: "makale",
    title: "Makale",
    delta: { ops: [{ insert: text }] },
    createdAt: "2024-05-01T10:00:00.000Z",
    updatedAt: "2024-05-01T10:00:00.000Z",
    language,
  };
}

function setUp(active: Document) {
  let revision = 3;
  const saved: Document[] = [];
  const host = {
    activeDocument: () => active,
    revision: () => revision,
    isBusy: () => false,
    run: async (task: () => Promise<unknown>) => void (await task()),
    flush: vi.fn(async () => undefined),
    save: vi.fn(async (document: Document) => (saved.push(document), true)),
  };
  const dialog = new ArticleDialog(host);
  return { dialog, host, saved, edit: () => revision++ };
}

function fill(): void {
  byId<HTMLTextAreaElement>("article-disclosure-tools").value = "Model X";
  byId<HTMLTextAreaElement>("article-disclosure-purpose").value = "dil düzenleme";
  byId<HTMLTextAreaElement>("article-disclosure-oversight").value = "Her cümleyi okudum";
  byId<HTMLInputElement>("article-disclosure-reviewed").checked = true;
}

async function submit(): Promise<void> {
  byId("article-disclosure-form").dispatchEvent(new Event("submit", { cancelable: true }));
  await vi.waitFor(() =>
    expect(byId<HTMLButtonElement>("article-disclosure-save").disabled).toBe(false),
  );
}

beforeAll(() => {
  // jsdom has no modal dialogs.
  HTMLDialogElement.prototype.showModal = function () {
    this.open = true;
  };
  HTMLDialogElement.prototype.close = function () {
    this.open = false;
  };
});

beforeEach(() => loadPageDocument());

describe("ArticleDialog", () => {
  it.each([
    ["Giriş\nKaynakça\nA.\n", "en", "Beyan DOCX kopyasında kaynakçanın hemen önüne eklenir."],
    [
      "Giriş\n",
      "tr",
      "Kaynakça başlığı bulunamadı. Beyan makalenin sonuna eklenir. Kaynakçan varsa Word’de beyanın hemen sonrasına yerleştir.",
    ],
  ] as const)("opens on %j with the placement and language", async (text, language, line) => {
    const { dialog } = setUp(article(text, language));
    await dialog.open();
    expect(byId<HTMLDialogElement>("article-disclosure-dialog").open).toBe(true);
    expect(byId("article-disclosure-placement").textContent).toBe(line);
    expect(byId<HTMLSelectElement>("article-disclosure-language").value).toBe(language);
    expect(byId<HTMLInputElement>("article-disclosure-reviewed").checked).toBe(false);
  });

  it("refuses a document that already has a declaration", async () => {
    const { dialog } = setUp(article("Giriş\nAI use declaration\nMetin\n"));
    await expect(dialog.open()).rejects.toThrow(/mevcut bir AI beyanı var/);
    expect(byId<HTMLDialogElement>("article-disclosure-dialog").open).toBe(false);
  });

  it("saves a DOCX copy with the declaration, leaving the document as it was", async () => {
    const active = article("Giriş\nKaynakça\nA.\n");
    const { dialog, saved, host } = setUp(active);
    await dialog.open();
    fill();
    await submit();
    expect(host.flush).toHaveBeenCalled();
    expect(saved).toHaveLength(1);
    expect(saved[0]!.delta.ops.map((op) => op.insert).join("")).toMatch(
      /^Giriş\nMakale hazırlığında üretken yapay zekâ.*\nKaynakça\nA\.\n$/s,
    );
    expect(active.delta.ops).toEqual([{ insert: "Giriş\nKaynakça\nA.\n" }]);
    expect(byId<HTMLDialogElement>("article-disclosure-dialog").open).toBe(false);
  });

  it("refuses to save when the document changed while the dialog was open", async () => {
    const { dialog, saved, edit } = setUp(article("Giriş\n"));
    await dialog.open();
    fill();
    edit();
    await submit();
    expect(saved).toEqual([]);
    expect(byId("article-disclosure-status").textContent).toBe(
      "Beyan açıkken belge değişti. Beyan penceresini yeniden aç.",
    );
    expect(byId<HTMLDialogElement>("article-disclosure-dialog").open).toBe(true);
  });
});
