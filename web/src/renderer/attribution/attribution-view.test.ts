// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import * as ranges from "../../model/attribution-ranges";
import { declareContribution, recordContribution } from "../../model/attribution-recording";
import * as sources from "../../model/attribution-sources";
import {
  emptyAttribution,
  type Attribution,
  type RecordedContribution,
} from "../../model/attribution";
import { EditorPage } from "../../../tests/attribution-editor";
import { recorded, request, TIME } from "../../../tests/document-fixtures";
import { modelColor, modelList } from "./attribution-colors";
import { AttributionView, type AttributionViewOptions } from "./attribution-view";
import { element } from "../app/dom";

// The model's readers, counted: a redraw works the visible ranges out once.
vi.mock(import("../../model/attribution-ranges"), async (original) => {
  const actual = await original();
  return { ...actual, attributedRanges: vi.fn(actual.attributedRanges) };
});
vi.mock(import("../../model/attribution-sources"), async (original) => {
  const actual = await original();
  return { ...actual, sourceSummary: vi.fn(actual.sourceSummary) };
});

const TEXT = "alfa beta gama delta\n";
const BLACK = "Siyah: düzenlenen / izlenmeyen metin";

/** Records contributions over words already in TEXT. */
function attributed(
  entries: [RecordedContribution, number][],
  presentation: Attribution["presentation"] = "color",
): Attribution {
  let state: Attribution = { ...emptyAttribution(), presentation };
  for (const [entry, index] of entries) state = recordContribution(state, entry, index, entry.text);
  return state;
}

const alfa = recorded("c1", "alfa");
const beta = recorded("c2", "beta", { model: "model-b", modelAlias: "Beta" });
const gama = recorded("c3", "gama", { model: "model-c" });
const translated = recorded("t1", "gama", {
  model: "model-t",
  request: request({ operation: "translate", targetLanguage: "en" }),
});
const correction = recorded("k1", "beta", {
  kind: "correction",
  request: request({ operation: "proofread" }),
});

function viewOptions(page: EditorPage) {
  return {
    document: () => page.document,
    isClosing: vi.fn(() => false),
    isBusy: vi.fn(() => false),
    outputView: vi.fn<AttributionViewOptions["outputView"]>(),
    lookup: vi.fn<AttributionViewOptions["lookup"]>(),
    changed: vi.fn<AttributionViewOptions["changed"]>(),
    regenerate: vi.fn<AttributionViewOptions["regenerate"]>(),
    revert: vi.fn<AttributionViewOptions["revert"]>(),
    editDeclaration: vi.fn<AttributionViewOptions["editDeclaration"]>(),
    removeDeclaration: vi.fn<AttributionViewOptions["removeDeclaration"]>(),
  };
}

function open(attribution: Attribution) {
  const page = new EditorPage(TEXT, attribution);
  const options = viewOptions(page);
  const view = new AttributionView(page.editor, options);
  view.render();
  const tools = document.querySelector<HTMLElement>(".ai-contribution-tools")!;
  const panel = element("source-explanation");
  return { page, view, options, tools, panel };
}

function button(root: ParentNode, text: string): HTMLButtonElement {
  const found = [...root.querySelectorAll("button")].find((b) => b.textContent === text);
  if (found === undefined) throw new Error(`no button ${text}`);
  return found;
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("status and legends", () => {
  const declared = declareContribution(attributed([[alfa, 0]]), TEXT, 5, 9, "d1", TIME, "Araç");
  it.each([
    ["nothing recorded", emptyAttribution(), `Kayıtlı AI izi yok · ${BLACK}`, ""],
    [
      "two models",
      attributed([
        [alfa, 0],
        [beta, 5],
      ]),
      `AI izi: 2 model · ${BLACK}`,
      " · AI katkısı (model-a, Beta)",
    ],
    [
      "a declaration among the credits",
      declared,
      `AI izi: 2 kaynak · ${BLACK}`,
      " · AI katkısı (model-a, Araç (beyan))",
    ],
    [
      "a translation",
      attributed([
        [alfa, 0],
        [translated, 10],
      ]),
      `AI izi: 1 model · Çeviri: 1 model · ${BLACK}`,
      " · AI katkısı (model-a) · Çeviri (model-t)",
    ],
  ])("%s", (_, attribution, status, credits) => {
    const { panel } = open(attribution);
    expect(panel.querySelector(".source-explanation-status")?.textContent).toBe(status);
    expect(element("source-status").textContent).toBe(status);
    expect(element("document-source-legend").textContent).toBe(
      `CorVellan ile oluşturuldu${credits}`,
    );
  });

  it("works the visible ranges out once per redraw", () => {
    const { view } = open(
      attributed([
        [alfa, 0],
        [beta, 5],
      ]),
    );
    const readings = () =>
      vi.mocked(ranges.attributedRanges).mock.calls.length +
      vi.mocked(sources.sourceSummary).mock.calls.length;
    const before = readings();
    view.render();
    expect(readings() - before).toBe(1);
  });

  it("lists translators in their own row with each credit's tooltip", () => {
    const { panel } = open(
      attributed([
        [beta, 5],
        [translated, 10],
      ]),
    );
    const rows = [...panel.querySelectorAll(".source-legend-row")];
    expect(rows.map((row) => [row.className, row.textContent])).toEqual([
      ["source-legend-row", "AI:Beta"],
      ["source-legend-row source-translator", "Çeviri:model-t"],
    ]);
    expect(panel.querySelector<HTMLElement>(".source-credit")?.title).toBe("model-b");
  });
});

describe("model colours", () => {
  it.each([
    ["two models in gray", [alfa, beta], "gray", ["#464646", "#808080"]],
    ["one model in gray", [alfa], "gray", ["#626262"]],
    [
      "three models in footnotes",
      [alfa, beta, gama],
      "footnote",
      ["#464646", "#636363", "#808080"],
    ],
    ["the palette in colour", [alfa, beta], "color", ["#7451b8", "#2178a0"]],
  ] as const)("%s", (_, entries, presentation, colors) => {
    const state = attributed(
      entries.map((entry) => [entry, TEXT.indexOf(entry.text)]),
      presentation,
    );
    const models = modelList(state, { models: [], translators: [] });
    expect(models.map((model) => modelColor(state, models, model))).toEqual(colors);
  });

  it("paints each model's ranges as one highlight in its grey", () => {
    const registry = new Map<string, { ranges: Range[] }>();
    vi.stubGlobal("CSS", { highlights: registry });
    vi.stubGlobal(
      "Highlight",
      class {
        ranges: Range[];
        constructor(...ranges: Range[]) {
          this.ranges = ranges;
        }
      },
    );
    open(
      attributed(
        [
          [alfa, 0],
          [beta, 5],
          [recorded("c4", "delta"), 15],
        ],
        "gray",
      ),
    );
    expect([...registry.keys()]).toEqual(["tellora-model-0", "tellora-model-1"]);
    expect(registry.get("tellora-model-0")!.ranges.map((range) => range.toString())).toEqual([
      "alfa",
      "delta",
    ]);
    const style = [...document.head.querySelectorAll("style")].at(-1)!.textContent!;
    expect(style).toContain(".ql-editor ::highlight(tellora-model-0){color:#464646}");
    expect(style).toContain(".ql-editor ::highlight(tellora-model-1){color:#808080}");
  });

  it("stores a colour picked in the legend as a new attribution state", () => {
    const state = attributed([[alfa, 0]]);
    const { panel, options, page } = open(state);
    const input = panel.querySelector<HTMLInputElement>(
      'input[aria-label="model-a modelinin rengi"]',
    )!;
    input.value = "#ff0000";
    input.dispatchEvent(new Event("change"));
    expect(options.changed).toHaveBeenCalledWith({
      ...state,
      modelColors: { "model-a": "#ff0000" },
    });
    expect(page.attribution).toEqual(state);
  });

  it("changes the presentation, but not while closing", () => {
    const state = attributed([[alfa, 0]]);
    const { panel, options } = open(state);
    const select = panel.querySelector<HTMLSelectElement>("select")!;
    select.value = "footnote";
    select.dispatchEvent(new Event("change"));
    expect(options.changed).toHaveBeenLastCalledWith({ ...state, presentation: "footnote" });
    options.isClosing.mockReturnValue(true);
    select.value = "gray";
    select.dispatchEvent(new Event("change"));
    expect(options.changed).toHaveBeenCalledTimes(1);
    expect(select.value).toBe("color");
  });
});

describe("footnote marks", () => {
  it("marks the third contribution with [3] after its last visible character", async () => {
    const state = attributed(
      [
        [alfa, 0],
        [beta, 5],
        [gama, 10],
      ],
      "footnote",
    );
    const page = new EditorPage(TEXT, state);
    vi.spyOn(page.editor, "getBounds").mockImplementation((index) => {
      const at = index as number;
      return { left: at * 8, right: at * 8 + 8, width: 8, top: 20, bottom: 40, height: 20 };
    });
    vi.spyOn(element("page-scroll"), "getBoundingClientRect").mockReturnValue(
      new DOMRect(0, 0, 800, 600),
    );
    const view = new AttributionView(page.editor, viewOptions(page));
    view.render();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const marks = [...document.querySelectorAll<HTMLElement>(".attribution-note-mark")];
    expect(marks.map((mark) => [mark.textContent, mark.style.left, mark.style.top])).toEqual([
      ["[1]", "33px", "15px"],
      ["[2]", "73px", "15px"],
      ["[3]", "113px", "15px"],
    ]);
    const credits = [...document.querySelectorAll(".source-legend .source-credit")];
    expect(credits.map((credit) => credit.textContent)).toEqual([
      "[1] model-a",
      "[2] Beta",
      "[3] model-c",
    ]);
  });
});

describe("source panel", () => {
  it("opens under the badge and closes with Escape, giving the focus back", () => {
    const { panel } = open(emptyAttribution());
    const badge = element<HTMLButtonElement>("source-info");
    vi.spyOn(badge, "getBoundingClientRect").mockReturnValue(new DOMRect(40, 10, 32, 32));
    badge.click();
    expect([panel.hidden, badge.getAttribute("aria-expanded"), panel.style.top]).toEqual([
      false,
      "true",
      "50px",
    ]);
    expect(panel.contains(element("ai-declaration-button"))).toBe(true);
    expect(element("ai-declaration-button").hidden).toBe(false);
    panel.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect([panel.hidden, document.activeElement]).toEqual([true, badge]);
  });

  it("closes 160 ms after the pointer left, unless the focus stayed inside", () => {
    vi.useFakeTimers();
    const { panel } = open(emptyAttribution());
    const badge = element<HTMLButtonElement>("source-info");
    badge.dispatchEvent(new Event("pointerenter"));
    badge.dispatchEvent(new Event("pointerleave"));
    panel.dispatchEvent(new Event("pointerenter"));
    vi.advanceTimersByTime(200);
    expect(panel.hidden).toBe(false);
    panel.querySelector("select")!.focus();
    panel.dispatchEvent(new Event("pointerleave"));
    vi.advanceTimersByTime(200);
    expect(panel.hidden).toBe(false);
    element("editor").querySelector<HTMLElement>(".ql-editor")!.focus();
    panel.dispatchEvent(new Event("pointerleave"));
    vi.advanceTimersByTime(159);
    expect(panel.hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(panel.hidden).toBe(true);
  });

  it("selects an output view unless closing", () => {
    const { panel, options } = open(emptyAttribution());
    const select = panel.querySelectorAll("select")[1]!;
    expect([...select.options].map((entry) => entry.textContent)).toEqual([
      "Tellora (.tlra)",
      "Instagram açıklaması",
      "Elsevier AI beyanı",
    ]);
    select.value = "instagram";
    select.dispatchEvent(new Event("change"));
    options.isClosing.mockReturnValue(true);
    select.value = "elsevier";
    select.dispatchEvent(new Event("change"));
    expect(options.outputView.mock.calls).toEqual([["instagram"]]);
  });
});

describe("hover toolbar", () => {
  const declared = declareContribution(emptyAttribution(), TEXT, 15, 20, "d1", TIME, "Araç");
  it.each([
    ["a plain word", emptyAttribution(), 16, "Kelime: delta", null],
    [
      "a recorded contribution",
      attributed([[alfa, 0]]),
      2,
      "Kelime: alfa",
      ["AI katkısının tamamı · model-a", "model-a", ["↻ Yenile", "↶ Geri al", "Kaynakça"]],
    ],
    [
      "a translation",
      attributed([[translated, 10]]),
      12,
      "Kelime: gama",
      ["Çeviri · model-t", "model-t · Çeviri modeli", ["↻ Yenile", "↶ Geri al", "Kaynakça"]],
    ],
    [
      "a declaration",
      declared,
      16,
      "Kelime: delta",
      [
        "AI katkısı · Araç (beyan)",
        "Araç (beyan)",
        ["Etiketi düzenle", "Etiketi kaldır", "Kaynakça"],
      ],
    ],
  ] as const)("over %s", (_, attribution, index, label, group) => {
    const { view, tools } = open(attribution);
    view.focusSelection({ index, length: 0 });
    expect(tools.hidden).toBe(false);
    expect(tools.querySelector(".word-target-label")?.textContent).toBe(label);
    const box = tools.querySelector<HTMLElement>(".contribution-group")!;
    if (group === null) {
      expect(box.hidden).toBe(true);
      return;
    }
    const model = box.querySelector<HTMLElement>(".contribution-model")!;
    const shown = [...box.querySelectorAll("button")].filter((b) => !b.hidden);
    expect([model.textContent, model.title, shown.map((b) => b.textContent)]).toEqual([
      group[0],
      group[1],
      group[2],
    ]);
  });

  it("shows a correction as one proofreading step without renew or revert", () => {
    const { view, tools } = open(attributed([[correction, 5]]));
    view.focusSelection({ index: 6, length: 0 });
    const box = tools.querySelector<HTMLElement>(".contribution-group")!;
    expect(box.getAttribute("aria-label")).toBe("Yazım düzeltmesi");
    expect(box.querySelector(".contribution-model")?.textContent).toBe(
      "Yazım düzeltmesi · model-a",
    );
    expect(box.querySelector<HTMLElement>(".contribution-model")?.title).toBe(
      "model-a. Yazım düzeltmesi tek işlem olarak kaydedildi. Geri almak için araç çubuğundaki Geri al veya Ctrl+Z kısayolunu kullan. Yeniden düzeltmek için AI alanından Yazımı düzelt’i seç.",
    );
    expect([...box.querySelectorAll("button")].filter((b) => !b.hidden)).toHaveLength(1);
  });

  it("hides while a dialog is open and shows nothing until it closed", async () => {
    const { view, tools } = open(emptyAttribution());
    view.focusSelection({ index: 16, length: 0 });
    expect(tools.hidden).toBe(false);
    const dialog = document.body.appendChild(document.createElement("dialog"));
    dialog.setAttribute("open", "");
    await vi.waitFor(() => expect(tools.hidden).toBe(true));
    view.focusSelection({ index: 16, length: 0 });
    expect(tools.hidden).toBe(true);
    dialog.removeAttribute("open");
    view.focusSelection({ index: 16, length: 0 });
    expect(tools.hidden).toBe(false);
    dialog.remove();
  });

  it("names a selection of several words a concept", () => {
    const { view, tools } = open(emptyAttribution());
    view.focusSelection({ index: 0, length: 10 });
    expect(tools.querySelector(".word-target-label")?.textContent).toBe("Kavram: alfa beta");
  });

  it("runs the actions on the contribution and ignores them while the AI panel is busy", () => {
    const { view, tools, options } = open(attributed([[alfa, 0]]));
    options.isBusy.mockReturnValue(true);
    view.focusSelection({ index: 1, length: 0 });
    expect(button(tools, "↶ Geri al").disabled).toBe(true);
    button(tools, "↶ Geri al").click();
    expect(options.revert).not.toHaveBeenCalled();

    options.isBusy.mockReturnValue(false);
    view.focusSelection({ index: 1, length: 0 });
    button(tools, "↻ Yenile").click();
    expect(options.regenerate).toHaveBeenCalledWith("c1");
    button(tools, "↶ Geri al").click();
    expect([options.revert.mock.calls, tools.hidden]).toEqual([[["c1"]], true]);

    view.focusSelection({ index: 1, length: 0 });
    tools
      .querySelector<HTMLButtonElement>('[aria-label="Kelime veya kavram için kaynak ara"]')!
      .click();
    expect([options.lookup.mock.calls, tools.hidden]).toEqual([[[{ text: "alfa" }]], true]);
  });

  it("toggles the contribution's sources", () => {
    const { view, tools } = open(attributed([[alfa, 0]]));
    view.focusSelection({ index: 1, length: 0 });
    button(tools, "Kaynakça").click();
    const box = tools.querySelector<HTMLElement>(".contribution-sources")!;
    expect(box.hidden).toBe(false);
    expect(document.activeElement).toBe(box);
    const rows = [...box.querySelectorAll("dt")].map((term) => term.textContent);
    expect(rows.slice(0, 3)).toEqual(["Yazılım", "Bağlantı servisi", "Model kimliği"]);
    expect(box.querySelector("dd")?.textContent).toBe("Tellora (CorVellan)");
    button(tools, "Kaynakça").click();
    expect(box.hidden).toBe(true);
  });

  /**
   * The pointer over the editor's one line, every word boxed at (10, 10, 40 × 20): `move`
   * points at the text position `at` and takes the toolbar's box as (0, 0, 100 × 30).
   */
  function withPointer(page: EditorPage, tools: HTMLElement) {
    const text = page.editor.root.querySelector("p")!.firstChild!;
    let offset = 2;
    Object.assign(document, {
      caretRangeFromPoint: () => {
        const range = document.createRange();
        range.setStart(text, offset);
        return range;
      },
    });
    vi.spyOn(Range.prototype, "getClientRects").mockReturnValue([
      new DOMRect(10, 10, 40, 20),
    ] as unknown as DOMRectList);
    vi.spyOn(tools, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 100, 30));
    const move = (x: number, y = 15, at = 2, target: Element = page.editor.root): void => {
      offset = at;
      target.dispatchEvent(
        new MouseEvent("pointermove", { clientX: x, clientY: y, bubbles: true }),
      );
    };
    return move;
  }

  afterEach(() => {
    delete (document as { caretRangeFromPoint?: unknown }).caretRangeFromPoint;
    delete (document as { elementFromPoint?: unknown }).elementFromPoint;
  });

  it("shows after the pointer rests 150 ms on a word and hides 220 ms after it left", () => {
    vi.useFakeTimers();
    const { page, tools, view } = open(attributed([[alfa, 0]]));
    const move = withPointer(page, tools);
    move(20);
    vi.advanceTimersByTime(149);
    expect(tools.hidden).toBe(true);
    vi.advanceTimersByTime(1);
    expect(tools.querySelector(".word-target-label")?.textContent).toBe("Kelime: alfa");
    move(200);
    vi.advanceTimersByTime(219);
    expect(tools.hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(tools.hidden).toBe(true);
    view.render();
  });

  it("shows no target that was still waiting when the pointer left the editor", () => {
    vi.useFakeTimers();
    const { page, tools } = open(emptyAttribution());
    const move = withPointer(page, tools);
    move(20);
    vi.advanceTimersByTime(100);
    page.editor.root.dispatchEvent(new MouseEvent("pointerleave"));
    vi.advanceTimersByTime(1000);
    expect(tools.hidden).toBe(true);
  });

  it("lets the text under its see-through parts wait, and hides once the pointer left them", () => {
    vi.useFakeTimers();
    const { page, tools, view } = open(emptyAttribution());
    const move = withPointer(page, tools);
    view.focusSelection({ index: 16, length: 0 });
    const label = () =>
      tools.hidden ? null : tools.querySelector(".word-target-label")!.textContent;
    // On the toolbar's box over the word "alfa": the toolbar stays as it is.
    move(20, 15, 2);
    vi.advanceTimersByTime(1000);
    expect(label()).toBe("Kelime: delta");
    // Off its box onto a part of the page that is not the text.
    move(300, 200, 2, document.body);
    vi.advanceTimersByTime(219);
    expect(label()).toBe("Kelime: delta");
    vi.advanceTimersByTime(1);
    expect(label()).toBe(null);
  });

  it("keeps the selection's toolbar under a resting pointer the page moved under", () => {
    vi.useFakeTimers();
    const { page, tools, view } = open(emptyAttribution());
    const move = withPointer(page, tools);
    const label = () =>
      tools.hidden ? null : tools.querySelector(".word-target-label")!.textContent;
    // Beside the text, then over the word "alfa": the engine repeats the move where the
    // pointer rests once the page changed under it.
    for (const x of [300, 20]) {
      move(x);
      vi.advanceTimersByTime(1000);
      view.focusSelection({ index: 16, length: 0 });
      move(x);
      vi.advanceTimersByTime(1000);
      expect(label()).toBe("Kelime: delta");
    }
    // A move of the pointer's own still leaves the selection's word.
    move(310);
    vi.advanceTimersByTime(220);
    expect(label()).toBe(null);
  });

  it("hides 220 ms after a drag released outside the editor showed its selection", () => {
    vi.useFakeTimers();
    const { page, tools } = open(emptyAttribution());
    Object.assign(document, { elementFromPoint: () => null });
    page.editor.root.dispatchEvent(new MouseEvent("pointerdown", { button: 0 }));
    page.editor.setSelection(0, 10);
    document.dispatchEvent(new MouseEvent("pointerup", { clientX: -5, clientY: 300 }));
    expect(tools.querySelector(".word-target-label")?.textContent).toBe("Kavram: alfa beta");
    vi.advanceTimersByTime(219);
    expect(tools.hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(tools.hidden).toBe(true);
  });

  it("takes presses only on its controls, so a drag may start on the rest of it", () => {
    const { view, tools } = open(attributed([[alfa, 0]]));
    view.focusSelection({ index: 1, length: 0 });
    button(tools, "Kaynakça").click();
    const takes = (part: Element) => getComputedStyle(part).pointerEvents;
    expect(takes(tools)).toBe("none");
    expect([...tools.querySelectorAll("button")].map(takes)).not.toContain("none");
    expect(takes(tools.querySelector(".contribution-sources")!)).toBe("auto");
  });

  it("is hidden by every render", () => {
    const { view, tools } = open(attributed([[alfa, 0]]));
    view.focusSelection({ index: 1, length: 0 });
    view.render();
    expect(tools.hidden).toBe(true);
  });
});
