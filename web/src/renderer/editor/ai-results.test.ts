// @vitest-environment jsdom
import Delta from "quill-delta";
import { describe, expect, it } from "vitest";
import {
  startApplicationsOnFreshPages,
  trackApplication,
} from "../../../tests/started-applications";
import { emptyAttribution, type StoredRequest } from "../../model/attribution";
import { attributedRanges } from "../../model/attribution-ranges";
import type { Document, Workspace } from "../../model/document-codec";
import type { DesktopBridge } from "../../shell/desktop-bridge";
import { newsInsertion } from "./ai-insertion";
import { setUpApplication } from "../app/app";

const CONNECTION = {
  id: "baglanti1",
  name: "Bağlantı",
  provider: "openai" as const,
  baseUrl: "https://api.example/v1",
  hasKey: true,
};
const RESULT = {
  text: "yeni cümle",
  model: "gpt-test",
  connectionId: CONNECTION.id,
  createdAt: "2024-06-01T12:00:00.000Z",
};
const REQUEST: StoredRequest = {
  requestId: "istek_1",
  connectionId: CONNECTION.id,
  mode: "direct",
  modelId: "gpt-test",
  operation: "custom",
  instruction: "Devam et",
  text: "Bir",
};
const ARTICLE = {
  id: "haber_1",
  title: "Başlık",
  sourceName: "Gazete",
  sourceUrl: "https://haber.example/1",
  publishedAt: "2024-05-30T08:00:00Z",
};

// The page has no layout here; the editor only scrolls the selection into view.
Range.prototype.getBoundingClientRect ??= () => new DOMRect();
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;

let ids = 0;

async function started(ops: Document["delta"]["ops"]) {
  const stored: Workspace = {
    version: 1,
    activeId: "a",
    documents: [
      {
        id: "a",
        title: "Belge",
        delta: { ops },
        createdAt: "2024-05-01T10:00:00.000Z",
        updatedAt: "2024-05-01T10:00:00.000Z",
        attribution: emptyAttribution(),
      },
    ],
  };
  const stores: Workspace[] = [];
  const bridge = {
    loadWorkspace: async () => structuredClone(stored),
    saveWorkspace: async (workspace: Workspace) => void stores.push(structuredClone(workspace)),
    onBeforeClose: () => () => {},
    onCloseAborted: () => () => {},
    onMenuAction: () => () => {},
  } as unknown as DesktopBridge;
  const app = setUpApplication(bridge, {
    newId: () => `katki-${++ids}`,
    now: () => "2024-06-01T12:00:00.000Z",
  });
  trackApplication(app);
  await app.initialization;
  app.setSettings({ version: 1, profile: { displayName: "" }, connections: [CONNECTION] });
  return app;
}

type App = Awaited<ReturnType<typeof started>>;

/** The texts of the document's visible attributed ranges. */
function attributed(app: App): string[] {
  const text = app.editor.getText();
  const state = app.activeDocument().attribution ?? emptyAttribution();
  return attributedRanges(state, text).map((range) => text.slice(range.start, range.end));
}

startApplicationsOnFreshPages();

describe("snapshots", () => {
  // Read from the editor's own pieces, not from its whole text: the same answers either way.
  it.each([
    [[{ insert: " \t\n\n" }], null, true, " \t\n"],
    [
      [{ insert: "Bir " }, { insert: "kalın", attributes: { bold: true } }, { insert: "\n" }],
      null,
      false,
      "Bir kalın",
    ],
    [[{ insert: "Bir  iki\n" }], [3, 2], true, "  "],
    [[{ insert: "Bir  iki\n" }], [2, 2], false, "r "],
  ] as const)(
    "takes the text and its blankness of %j (selection %j)",
    async (ops, selection, blank, text) => {
      const app = await started(ops.map((op) => ({ ...op })));
      if (selection !== null) app.editor.setSelection(selection[0], selection[1]);
      expect(app.getTextSnapshot(false, "custom")).toMatchObject({ text, blank });
    },
  );

  it("refuses a result once the document changed anywhere since the snapshot", async () => {
    const app = await started([{ insert: "Bir iki üç\n" }]);
    app.editor.setSelection(4, 3);
    const snapshot = app.getTextSnapshot(false, "custom")!;
    expect(snapshot).toMatchObject({ scope: "selection", text: "iki", insertionIndex: 7 });
    app.editor.insertText(10, "!", "user");
    expect(app.isCurrent(snapshot)).toBe(false);
    expect(app.apply(snapshot, RESULT, REQUEST)).toBe(false);
    expect(app.editor.getText()).toBe("Bir iki üç!\n");
  });

  it("widens a proofreading selection to whole words", async () => {
    const app = await started([{ insert: "Bir iki üç\n" }]);
    app.editor.setSelection(5, 4);
    expect(app.getTextSnapshot(false, "proofread")).toMatchObject({
      range: { index: 4, length: 6 },
      text: "iki üç",
    });
  });
});

describe("AI insertions", () => {
  it("inserts at the caret, spaced, as one undo step recorded with its attribution", async () => {
    const app = await started([{ insert: "Bir iki\n" }]);
    app.editor.insertText(0, "Şimdi ", "user");
    app.editor.setSelection(3 + 6, 0);
    const snapshot = app.getTextSnapshot(false, "custom")!;
    const undoDepth = app.editor.history.stack.undo.length;
    expect(app.apply(snapshot, RESULT, REQUEST)).toBe(true);
    expect(app.editor.getText()).toBe("Şimdi Bir yeni cümle iki\n");
    expect(attributed(app)).toEqual([" yeni cümle"]);
    const [contribution] = app.activeDocument().attribution!.contributions;
    expect(contribution).toMatchObject({
      model: "gpt-test",
      provider: "openai",
      text: " yeni cümle",
    });
    expect(app.editor.getSelection()?.index).toBe(20);
    expect(app.editor.history.stack.undo.length).toBe(undoDepth + 1);

    app.editor.history.undo();
    expect(app.editor.getText()).toBe("Şimdi Bir iki\n");
    expect(attributed(app)).toEqual([]);
    app.editor.history.redo();
    expect(app.editor.getText()).toBe("Şimdi Bir yeni cümle iki\n");
    expect(attributed(app)).toEqual([" yeni cümle"]);
    app.editor.history.undo();
    expect(app.editor.getText()).toBe("Şimdi Bir iki\n");
  });

  // A triple click selects a paragraph with its line end; the answer stays in that paragraph.
  it.each<[string, number, number, string]>([
    ["a paragraph with its line end", 0, 16, "Paragraf metni. yeni cümle\nBaşlık\n"],
    ["two paragraphs with the line end", 0, 23, "Paragraf metni.\nBaşlık yeni cümle\n"],
    ["an empty line", 16, 1, "Paragraf metni.\nyeni cümle\nBaşlık\n"],
    ["the caret, at the start of the heading", 16, 0, "Paragraf metni.\nyeni cümle Başlık\n"],
  ])("keeps the answer of a rewrite on the lines of %s", async (_about, index, length, text) => {
    const app = await started([
      { insert: "Paragraf metni.\n" },
      ...(length === 1 ? [{ insert: "\n" }] : []),
      { insert: "Başlık" },
      { insert: "\n", attributes: { header: 2 } },
    ]);
    app.editor.setSelection(index, length);
    const snapshot = app.getTextSnapshot(false, "rewrite")!;
    expect(app.apply(snapshot, RESULT, { ...REQUEST, operation: "rewrite" })).toBe(true);
    expect(app.editor.getText()).toBe(text);
    const lines = app.editor.getLines().map((line) => [line.domNode.textContent, line.formats()]);
    const plain = text.split("\n").slice(0, -2);
    expect(lines).toEqual([
      ...plain.map((line) => [line, {}]),
      [text.split("\n").at(-2), { header: 2 }],
    ]);
  });

  it("puts a news adaptation for a quote selected with its line end on lines of its own", async () => {
    const app = await started([
      { insert: "Alıntı metni." },
      { insert: "\n", attributes: { blockquote: true } },
      { insert: "Başlık" },
      { insert: "\n", attributes: { header: 2 } },
    ]);
    app.editor.setSelection(0, 14);
    const snapshot = app.getTextSnapshot(false, "support")!;
    const request = { ...REQUEST, operation: "support" as const };
    expect(app.apply(snapshot, { ...RESULT, text: "Özet" }, request, ARTICLE)).toBe(true);
    const lines = app.editor.getLines().map((line) => [line.domNode.textContent, line.formats()]);
    expect(lines).toEqual([
      ["Alıntı metni.", { blockquote: true }],
      ["Özet", {}],
      [expect.stringContaining("Gazete"), {}],
      ["Başlık", { header: 2 }],
    ]);
  });

  it.each<[string, object, string | null]>([
    ["a connection no longer in the settings", { connectionId: "baska" }, null],
    ["text that would exceed the editor length", { text: "a".repeat(40_000) }, "boyut"],
  ])("refuses %s and changes nothing", async (_about, override, message) => {
    const app = await started([{ insert: "x".repeat(1_970_000) + "\n" }]);
    const insertion = { index: 0, text: "", caret: 0, change: new Delta() };
    const result = { ...RESULT, ...override };
    insertion.text = result.text;
    insertion.change = new Delta().insert(result.text);
    insertion.caret = result.text.length;
    expect(app.insertAI(insertion, result, REQUEST)).toBe(false);
    expect(app.editor.getLength()).toBe(1_970_001);
    expect(app.activeDocument().attribution!.contributions).toEqual([]);
    const bar = document.getElementById("message-bar")!;
    if (message === null) expect(bar.hidden).toBe(true);
    else expect(document.getElementById("message-text")!.textContent).toContain(message);
  });

  it("credits the models of translated text as the translation's sources", async () => {
    const app = await started([{ insert: "Merhaba\n" }]);
    app.editor.setSelection(7, 0);
    app.apply(app.getTextSnapshot(false, "custom")!, { ...RESULT, text: "dünya" }, REQUEST);
    app.editor.setSelection(8, 5);
    const snapshot = app.getTextSnapshot(false, "translate")!;
    const translated = { ...RESULT, text: "world", model: "ceviri-model" };
    expect(app.apply(snapshot, translated, { ...REQUEST, operation: "translate" })).toBe(true);
    const latest = app.activeDocument().attribution!.contributions.at(-1);
    expect(latest).toMatchObject({ model: "ceviri-model", sourceModels: [{ model: "gpt-test" }] });
  });
});

describe("proofreading", () => {
  it("changes only the corrected words, keeps their formats and attributes only the additions", async () => {
    const app = await started([
      { insert: "Bu " },
      { insert: "cumle", attributes: { bold: true } },
      { insert: " dogru yazildi.\n" },
    ]);
    app.editor.setSelection(0, 24);
    const snapshot = app.getTextSnapshot(false, "proofread")!;
    const request = { ...REQUEST, operation: "proofread" as const };
    const corrected = { ...RESULT, text: "Bu cümle dogru yazıldı." };
    expect(app.apply(snapshot, corrected, request)).toBe(true);
    expect(app.editor.getContents().ops).toEqual([
      { insert: "Bu " },
      { insert: "cümle", attributes: { bold: true } },
      { insert: " dogru yazıldı.\n" },
    ]);
    const [correction] = app.activeDocument().attribution!.contributions;
    expect(correction).toMatchObject({ kind: "correction", text: "Bu cümle dogru yazıldı." });
    expect(attributed(app).join("|")).not.toContain("dogru");
    expect(attributed(app).join("|")).not.toContain("Bu");
  });

  it("answers unchanged for an identical answer and leaves the history alone", async () => {
    const app = await started([{ insert: "Bu doğru.\n" }]);
    app.editor.setSelection(0, 9);
    const snapshot = app.getTextSnapshot(false, "proofread")!;
    const undo = app.editor.history.stack.undo.length;
    const request = { ...REQUEST, operation: "proofread" as const };
    expect(app.apply(snapshot, { ...RESULT, text: "Bu doğru.\n" }, request)).toBe("unchanged");
    expect(app.editor.history.stack.undo.length).toBe(undo);
  });
});

describe("news insertions", () => {
  it.each<[string, string, number, string]>([
    [
      "mid-line",
      "Önce sonra\n",
      4,
      "Önce\nÖzet metni\nHaber kaynağı: Gazete · 2024-05-30\n sonra\n",
    ],
    ["at a line end", "Önce\n", 4, "Önce\nÖzet metni\nHaber kaynağı: Gazete · 2024-05-30\n"],
    ["at the start", "Önce\n", 0, "Özet metni\nHaber kaynağı: Gazete · 2024-05-30\nÖnce\n"],
  ])(
    "puts a summary %s on its own lines with the linked source line",
    (_about, text, index, expected) => {
      const planned = newsInsertion(text, index, "  Özet metni \r\n", ARTICLE)!;
      const after = new Delta().insert(text).compose(planned.change);
      const joined = after.ops.map((op) => op.insert).join("");
      expect(joined).toBe(expected);
      expect(joined.slice(planned.index, planned.index + planned.text.length)).toBe("Özet metni");
      expect(planned.caret).toBe(index + joined.length - text.length);
      expect(after.ops.find((op) => op.attributes?.link)?.insert).toBe(
        "Haber kaynağı: Gazete · 2024-05-30",
      );
    },
  );

  const SOURCE_LINE = "Haber kaynağı: Gazete · 2024-05-30";
  const FORMATS: [string, Record<string, unknown>][] = [
    ["a heading", { header: 1 }],
    ["a list item", { list: "bullet" }],
    ["a centred line", { align: "center" }],
    ["a line that starts a page", { "page-break": "before" }],
  ];
  const WAYS = ["inserted", "adapted"] as const;

  /** Puts the article's summary (inserted) or an adaptation of it (adapted) at `index`. */
  function putNews(app: App, way: (typeof WAYS)[number], index: number): boolean {
    app.editor.setSelection(index, 0);
    if (way === "inserted") {
      app.panels.capability("newsDestination")!.remember();
      return app.insertNews({ ...ARTICLE, summary: "Özet metni" });
    }
    const snapshot = app.getTextSnapshot(false, "support")!;
    const request = { ...REQUEST, operation: "support" as const };
    return app.apply(snapshot, { ...RESULT, text: "Özet metni" }, request, ARTICLE) === true;
  }

  const linesOf = (app: App) =>
    app.editor.getLines().map((line) => [line.domNode.textContent, line.formats()]);

  describe.each(WAYS)("%s at a line with a format", (way) => {
    it.each(FORMATS)("keeps %s as it was at its end", async (_about, formats) => {
      const app = await started([
        { insert: "Başlık" },
        { insert: "\n", attributes: formats },
        { insert: "Sonra\n" },
      ]);
      expect(putNews(app, way, 6)).toBe(true);
      expect(linesOf(app)).toEqual([
        ["Başlık", formats],
        ["Özet metni", {}],
        [SOURCE_LINE, {}],
        ["Sonra", {}],
      ]);
      expect(app.editor.getSelection()?.index).toBe(7 + "Özet metni\n".length + SOURCE_LINE.length);
    });

    it.each(FORMATS)("splits %s as Enter does, with one page break", async (_about, formats) => {
      const app = await started([{ insert: "Başlık" }, { insert: "\n", attributes: formats }]);
      expect(putNews(app, way, 3)).toBe(true);
      const { "page-break": _breaks, ...rest } = formats;
      expect(linesOf(app)).toEqual([
        ["Baş", formats],
        ["Özet metni", {}],
        [SOURCE_LINE, {}],
        ["lık", rest],
      ]);
    });

    it("keeps an empty heading and fills an empty plain line", async () => {
      const app = await started([
        { insert: "\n", attributes: { header: 2 } },
        { insert: "\n" },
        { insert: "Son\n" },
      ]);
      expect(putNews(app, way, 1)).toBe(true);
      expect(putNews(app, way, 0)).toBe(true);
      expect(linesOf(app).map(([text, formats]) => `${text}${JSON.stringify(formats)}`)).toEqual([
        '{"header":2}',
        "Özet metni{}",
        `${SOURCE_LINE}{}`,
        "Özet metni{}",
        `${SOURCE_LINE}{}`,
        "Son{}",
      ]);
    });
  });

  it("cites the article once when its support text goes in twice", async () => {
    const app = await started([{ insert: "Önce\n" }]);
    const request = { ...REQUEST, operation: "support" as const };
    for (const text of ["Birinci", "İkinci"]) {
      app.editor.setSelection(4, 0);
      const snapshot = app.getTextSnapshot(false, "support")!;
      expect(app.apply(snapshot, { ...RESULT, text }, request, ARTICLE)).toBe(true);
    }
    expect(app.activeDocument().newsSources?.map((source) => source.sourceUrl)).toEqual([
      ARTICLE.sourceUrl,
    ]);
    expect(attributed(app)).toEqual(expect.arrayContaining(["Birinci", "İkinci"]));
  });
});
