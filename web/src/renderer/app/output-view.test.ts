// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { loadPageDocument } from "../../../tests/page-document";
import type { Document } from "../../model/document-codec";
import { OutputView, type OutputMode } from "./output-view";

function documentWith(text: string): Document {
  return {
    id: "belge",
    title: "",
    delta: { ops: [{ insert: text }] },
    createdAt: "2024-05-01T10:00:00.000Z",
    updatedAt: "2024-05-01T10:00:00.000Z",
    origin: "created",
  };
}

const byId = (id: string) => document.getElementById(id)!;

function viewOf(active: Document | null) {
  const container = document.createElement("div");
  const editor = {
    root: document.createElement("div"),
    container,
    getLength: () => (active ? active.delta.ops[0]!.insert.length : 1),
    getBounds: vi.fn((index: number) => ({ left: index % 100, top: 40, height: 12 })),
  };
  const view = new OutputView(editor, () => active);
  const marker = () => container.querySelector<HTMLElement>(".output-view-marker")!;
  const show = (mode: OutputMode) => {
    view.select(mode);
    view.render();
  };
  return { view, editor, marker, show };
}

beforeEach(() => loadPageDocument());

describe("OutputView", () => {
  it("shows a short document's whole caption without a marker", () => {
    const { marker, show } = viewOf(documentWith("Kısa bir gönderi.\n"));
    show("instagram");
    expect(byId("output-view-bar").hidden).toBe(false);
    expect(byId("output-view-label").textContent).toBe("Instagram açıklaması");
    expect(byId("output-view-status").textContent).toBe(
      "44 / 2.200 karakter · Başlık ve kaynak notları dahil. Metnin tamamı dahil.",
    );
    expect(marker().hidden).toBe(true);
    expect(byId("output-view-jump").hidden).toBe(true);
  });

  it("marks where a long document's caption ends", () => {
    const text = `${"kelime ".repeat(500)}\n`;
    const { editor, marker, show } = viewOf(documentWith(text));
    show("instagram");
    expect(byId("output-view-status").textContent).toMatch(/İşaretten önceki metin dahil\.$/);
    const [index] = editor.getBounds.mock.lastCall!;
    expect(index).toBeGreaterThan(2000);
    expect(index).toBeLessThan(2200);
    expect(marker().hidden).toBe(false);
    expect(marker().dataset.output).toBe("instagram");
    expect(marker().style.height).toBe("16px");
    expect(byId("output-view-jump").textContent).toBe("Sınıra git");
  });

  it.each([
    [
      "Giriş\nKaynakça\nA. Yazar\n",
      6,
      "Onaylanan beyan, Elsevier çıktısında kaynakçanın hemen önüne eklenir.",
    ],
    [
      "Giriş\nSonuç\n",
      11, // the end, clamped to the last text position
      "Kaynakça başlığı bulunamadı. Onaylanan beyan Elsevier çıktısında metnin sonuna eklenir.",
    ],
  ])("places the declaration of %j", (text, index, status) => {
    const { editor, show } = viewOf(documentWith(text));
    show("elsevier");
    expect(byId("output-view-status").textContent).toBe(status);
    expect(byId("output-view-policy").hidden).toBe(false);
    expect(editor.getBounds).toHaveBeenLastCalledWith(index);
  });

  it("shows a planning failure in its status only", () => {
    const { marker, show } = viewOf(documentWith("\n"));
    show("instagram");
    expect(byId("output-view-status").textContent).toBe(
      "Instagram açıklaması için önce bir metin yaz.",
    );
    expect(marker().hidden).toBe(true);
  });

  it("hides the bar and the marker at once for the plain view, and without a document", () => {
    const { marker, show, view } = viewOf(documentWith("Giriş\nKaynakça\n"));
    show("elsevier");
    view.select("tellora");
    expect(byId("output-view-bar").hidden).toBe(true);
    expect(byId("output-view-policy").hidden).toBe(true);
    expect(marker().hidden).toBe(true);
    const none = viewOf(null);
    none.show("instagram");
    expect(byId("output-view-bar").hidden).toBe(true);
  });
});
