// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import { focusHolder } from "../../../tests/focus-holder";
import { INVALID } from "../../model/ai-bridge";
import { lockControls } from "../app/control-lock";
import * as R from "./reference-panel";

function get<T extends HTMLElement = HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (found === null) throw new Error(id);
  return found as T;
}

const status = () => get("reference-status").textContent;
const cards = () =>
  [...get("reference-results").children].map((card) => [
    card.querySelector("summary,h3")?.textContent,
    card.querySelector("p")?.textContent,
  ]);

function setUp(options: Partial<R.ReferencePanelOptions> = {}, text = "kitap") {
  document.body.replaceChildren();
  const state = { closing: false, language: "auto" as unknown };
  let ids = 0;
  const calls = {
    lookupReference: vi.fn<(request: unknown) => Promise<unknown>>(),
    cancelReference: vi.fn<(id: string) => Promise<void>>(async () => undefined),
    openReference: vi.fn<(request: unknown) => Promise<boolean>>(async () => true),
    openReferenceLicense: vi.fn<() => Promise<boolean>>(async () => true),
  };
  const openHelp = vi.fn();
  const restoreFocus = vi.fn();
  const panel = new R.ReferencePanel({
    calls,
    isClosing: () => state.closing,
    openHelp,
    restoreFocus,
    getLanguageContext: () => ({ textLanguage: state.language, environmentLanguage: "tr" }),
    newId: () => `id-${++ids}`,
    ...options,
  });
  panel.open(text);
  return { panel, calls, state, openHelp, restoreFocus };
}

function answer(query: string, count: number, kind = "encyclopedia") {
  return {
    kind,
    query,
    results: Array.from({ length: count }, (_, i) => ({
      title: `Madde ${i}`,
      excerpt: i === 1 ? "" : `Özet ${i}`,
      url: "https://tr.wikipedia.org/wiki/x",
    })),
  };
}

function typeQuery(text: string) {
  const input = get<HTMLInputElement>("reference-query");
  input.value = text;
  input.dispatchEvent(new Event("input"));
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the reference panel", () => {
  it("opens on the text with its markup and starts nothing by itself", () => {
    const { calls } = setUp();
    const root = get("reference-panel");
    expect(root.className).toBe("help-panel reference-panel");
    expect(root.getAttribute("aria-label")).toBe("Kelime ve kavram kaynakları");
    expect(root.hidden).toBe(false);
    expect(get<HTMLInputElement>("reference-query").value).toBe("kitap");
    expect(get<HTMLInputElement>("reference-query").maxLength).toBe(120);
    expect(document.activeElement).toBe(get("reference-query"));
    expect(R.SOURCES.map((source) => get(`reference-${source}`).textContent)).toEqual([
      "Sözlük",
      "Ansiklopedi",
      "Yardımımız",
      "Çeviri",
    ]);
    expect(get("reference-translation").title).toBe("Yabancı dilde karşılık");
    expect(get("reference-translation-controls").hidden).toBe(true);
    expect(get("reference-license").textContent).toBe("CC BY-SA 4.0 ↗");
    expect(status()).toBe(R.OPENED);
    const source = get<HTMLSelectElement>("reference-source-language");
    expect(source.options[0]?.value).toBe("auto");
    expect(source.options).toHaveLength(14);
    expect(get<HTMLSelectElement>("reference-target-language").options).toHaveLength(13);
    expect(calls.lookupReference).not.toHaveBeenCalled();
  });

  it.each([
    ["121 units", "ç".repeat(121)],
    ["9 words", "a b c d e f g h i"],
    ["only white space and U+0085", " \u0085 "],
  ])("refuses a query of %s and starts nothing", async (_, text) => {
    const { calls } = setUp({}, text);
    await get("reference-dictionary").click();
    expect(status()).toBe(R.BAD_QUERY);
    expect(calls.lookupReference).not.toHaveBeenCalled();
  });

  it("searches the collapsed query and shows the cards with their counts", async () => {
    const { calls } = setUp({}, "  Ankara \u0085  Üniversitesi ");
    calls.lookupReference.mockResolvedValue(answer("Ankara Üniversitesi", 3));
    get("reference-encyclopedia").click();
    expect(status()).toBe("Vikipedi içinde aranıyor…");
    expect(get("reference-results").getAttribute("aria-busy")).toBe("true");
    expect(calls.lookupReference).toHaveBeenCalledWith({
      requestId: "id-1",
      kind: "encyclopedia",
      query: "Ankara Üniversitesi",
    });
    expect(get("reference-encyclopedia").getAttribute("aria-pressed")).toBe("true");
    await vi.runAllTimersAsync();
    expect(status()).toBe("Vikipedi · 3 karşılık · Arama özetleri");
    expect(cards()).toEqual([
      ["Madde 0", "Özet 0"],
      ["Madde 1", R.NO_EXCERPT],
      ["Madde 2", "Özet 2"],
    ]);
    expect(get("reference-results").querySelector("small")?.textContent).toBe(
      "Vikipedi · Arama özeti",
    );
    expect(get("reference-results").getAttribute("aria-busy")).toBe("false");
  });

  it("shows no results in its own words", async () => {
    const { calls } = setUp();
    calls.lookupReference.mockResolvedValue(answer("kitap", 0));
    get("reference-encyclopedia").click();
    await vi.runAllTimersAsync();
    expect(status()).toBe(
      "Vikipedi içinde karşılık bulunamadı. İfadeyi kısaltmayı deneyebilirsin.",
    );
  });

  it.each([
    ["another kind", answer("kitap", 1, "dictionary"), R.MISMATCH],
    ["another query", answer("kitap okuma", 1), R.MISMATCH],
    ["six results", answer("kitap", 6), INVALID],
    [
      "a title that is no text",
      { ...answer("kitap", 0), results: [{ title: 1, excerpt: "" }] },
      INVALID,
    ],
  ])("refuses an answer with %s", async (_, value, text) => {
    const { calls } = setUp();
    calls.lookupReference.mockResolvedValue(value);
    get("reference-encyclopedia").click();
    await vi.runAllTimersAsync();
    expect(status()).toBe(text);
    expect(cards()).toEqual([]);
  });

  it("shows lookup errors as they are", async () => {
    const { calls } = setUp();
    calls.lookupReference.mockRejectedValue(
      new Error("Kaynak hizmeti şu anda kullanılamıyor (HTTP 503)."),
    );
    get("reference-dictionary").click();
    await vi.runAllTimersAsync();
    expect(status()).toBe("Kaynak hizmeti şu anda kullanılamıyor (HTTP 503).");
  });

  it("sets hostile titles and excerpts as plain text", async () => {
    const { calls } = setUp();
    const hostile = '<img src=x onerror="alert(1)"><script>x</script>\u202e';
    calls.lookupReference.mockResolvedValue({
      kind: "dictionary",
      query: "kitap",
      results: [{ title: hostile, excerpt: hostile }],
    });
    get("reference-dictionary").click();
    await vi.runAllTimersAsync();
    expect(cards()).toEqual([[hostile, hostile]]);
    expect(get("reference-results").querySelector("img,script")).toBeNull();
  });

  it("cancels a held lookup when the query is edited and drops its late answer", async () => {
    const { calls } = setUp();
    const held = deferred<unknown>();
    calls.lookupReference.mockReturnValue(held.promise);
    get("reference-dictionary").click();
    typeQuery("kitapl");
    expect(calls.cancelReference).toHaveBeenCalledWith("id-1");
    expect(status()).toBe(R.CHOOSE_SOURCE);
    expect(get("reference-dictionary").getAttribute("aria-pressed")).toBe("false");
    held.resolve(answer("kitap", 2, "dictionary"));
    await vi.runAllTimersAsync();
    expect(cards()).toEqual([]);
    expect(status()).toBe(R.CHOOSE_SOURCE);
  });

  it("runs the chosen source again on Enter", async () => {
    const { calls } = setUp();
    calls.lookupReference.mockResolvedValue(answer("kitap", 0, "dictionary"));
    const enter = () =>
      get("reference-query").dispatchEvent(
        new KeyboardEvent("keydown", { key: "Enter", cancelable: true }),
      );
    enter();
    expect(calls.lookupReference).not.toHaveBeenCalled();
    get("reference-dictionary").click();
    await vi.runAllTimersAsync();
    enter();
    expect(calls.lookupReference).toHaveBeenCalledTimes(2);
  });

  it("opens the article of a card and says when it could not", async () => {
    const { calls } = setUp();
    calls.lookupReference.mockResolvedValue(answer("kitap", 1));
    get("reference-encyclopedia").click();
    await vi.runAllTimersAsync();
    const open = get("reference-results").querySelector("button") as HTMLButtonElement;
    expect(open.textContent).toBe("Tam maddeyi tarayıcıda aç ↗");
    open.click();
    await vi.runAllTimersAsync();
    expect(calls.openReference).toHaveBeenCalledWith({ kind: "encyclopedia", title: "Madde 0" });
    expect(status()).toBe("Vikipedi · 1 karşılık · Arama özetleri");
    calls.openReference.mockRejectedValueOnce(new Error("x"));
    open.click();
    await vi.runAllTimersAsync();
    expect(status()).toBe(R.PAGE_FAILED);
    calls.openReferenceLicense.mockRejectedValueOnce(new Error("x"));
    get("reference-license").click();
    await vi.runAllTimersAsync();
    expect(calls.openReferenceLicense).toHaveBeenCalledTimes(1);
    expect(status()).toBe(R.PAGE_FAILED);
  });

  it.each([
    [
      "Ollama",
      "Tellora yardımı · 2 ilgili rehber · Çevrimdışı",
      ["Kipset nasıl seçilir?", "Yerel model nasıl bağlanır?"],
    ],
    ["zürafa", R.NO_GUIDE, null],
  ])("ranks the guides for %s offline", async (query, text, titles) => {
    const { calls } = setUp({}, query);
    get("reference-help").click();
    expect(status()).toBe(text);
    const shown = cards().map(([title]) => title);
    if (titles === null) expect(shown).toHaveLength(4);
    else expect(shown).toEqual(titles);
    expect(calls.lookupReference).not.toHaveBeenCalled();
  });

  it("hides with ×, Escape and the help button, cancelling the lookup", async () => {
    const { calls, openHelp, restoreFocus } = setUp();
    calls.lookupReference.mockReturnValue(new Promise(() => undefined));
    get("reference-dictionary").click();
    const key = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    get("reference-query").dispatchEvent(key);
    expect(key.defaultPrevented).toBe(true);
    expect(get("reference-panel").hidden).toBe(true);
    expect(restoreFocus).toHaveBeenCalledTimes(1);
    expect(calls.cancelReference).toHaveBeenCalledWith("id-1");
    const again = setUp();
    get("reference-assistant").click();
    expect(get("reference-panel").hidden).toBe(true);
    expect(again.openHelp).toHaveBeenCalledTimes(1);
    expect(openHelp).not.toHaveBeenCalled();
  });

  it("cancels both the lookup and the translation for a close", async () => {
    const cancelTermTranslation = vi.fn();
    const translateTerm = vi.fn(() => new Promise<never>(() => undefined));
    const { panel, calls } = setUp({ translateTerm, cancelTermTranslation });
    calls.lookupReference.mockReturnValue(new Promise(() => undefined));
    get("reference-dictionary").click();
    get("reference-translation").click();
    expect(calls.cancelReference).toHaveBeenCalledWith("id-1");
    get("reference-translate").click();
    await panel.prepareClose();
    expect(cancelTermTranslation).toHaveBeenCalledWith("id-2");
  });
});

describe("the reference panel in a close", () => {
  const held = () => new Promise<never>(() => undefined);
  it.each([
    ["a lookup", "reference-dictionary", R.CHOOSE_SOURCE, "false"],
    ["a translation", "reference-translate", R.PICK_LANGUAGES, "true"],
  ])(
    "keeps every control off during the close, and after an aborted one %s no longer shows as running",
    async (_, start, idle, translationPressed) => {
      const cancelTermTranslation = vi.fn();
      const { panel, calls, state } = setUp({ translateTerm: held, cancelTermTranslation });
      calls.lookupReference.mockReturnValue(held());
      if (start === "reference-translate") get("reference-translation").click();
      get(start).click();
      const controls = [...get("reference-panel").querySelectorAll("button, input, select")];
      state.closing = true;
      const restore = lockControls();
      await panel.prepareClose();
      expect(controls.filter((control) => !(control as HTMLButtonElement).disabled)).toEqual([]);
      expect(status()).toBe(idle);
      state.closing = false;
      restore();
      panel.resumeAfterCloseFailure();
      expect(status()).toBe(idle);
      expect(get("reference-translation").getAttribute("aria-pressed")).toBe(translationPressed);
      expect(get("reference-results").getAttribute("aria-busy")).toBe("false");
      expect(get<HTMLButtonElement>("reference-translate").disabled).toBe(false);
      expect(get<HTMLButtonElement>("reference-dictionary").disabled).toBe(false);
    },
  );
});

describe("the reference panel's translation", () => {
  it("keeps the focus in the panel while translating, back on Çevir after, so Escape closes it", async () => {
    const answer = deferred<{ requestId: string; model: string; text: string }>();
    const { restoreFocus } = setUp({ translateTerm: () => answer.promise });
    get("reference-translation").click();
    get("reference-translate").focus();
    get("reference-translate").click();
    expect(get("reference-panel").contains(focusHolder())).toBe(true);
    answer.resolve({ requestId: "id-1", model: "m", text: "book" });
    await vi.runAllTimersAsync();
    expect(focusHolder()).toBe(get("reference-translate"));
    const key = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    focusHolder().dispatchEvent(key);
    expect(get("reference-panel").hidden).toBe(true);
    expect(restoreFocus).toHaveBeenCalledTimes(1);
  });

  it("starts with the target en and reverse off for the text language auto", () => {
    setUp();
    get("reference-translation").click();
    expect(get("reference-translation-controls").hidden).toBe(false);
    expect(status()).toBe(R.PICK_LANGUAGES);
    expect(get<HTMLSelectElement>("reference-source-language").value).toBe("auto");
    expect(get<HTMLSelectElement>("reference-target-language").value).toBe("en");
    expect(get<HTMLButtonElement>("reference-interface-to-text").disabled).toBe(true);
    expect(get("reference-interface-to-text").title).toBe("Önce belgenin metin dilini seç.");
    expect(get("reference-language-context").textContent).toBe("Metin: Otomatik · Ortam: Türkçe");
  });

  it("disables both directions for the text language tr", () => {
    const { panel, state } = setUp();
    state.language = "tr";
    panel.refreshLanguageContext();
    expect(get<HTMLButtonElement>("reference-text-to-interface").disabled).toBe(true);
    expect(get<HTMLButtonElement>("reference-interface-to-text").disabled).toBe(true);
    expect(get<HTMLSelectElement>("reference-target-language").value).toBe("en");
  });

  it("keeps Çevir off without a translation of the AI panel", () => {
    setUp();
    get("reference-translation").click();
    const translate = get<HTMLButtonElement>("reference-translate");
    expect(translate.disabled).toBe(true);
    expect(translate.title).toBe(R.NO_CONNECTION);
  });

  it("translates through the AI panel, shows the card and inserts nothing", async () => {
    const translateTerm = vi.fn(async (term: R.TermTranslation) => ({
      requestId: term.requestId,
      model: "Model Bir",
      text: "book",
    }));
    const { state, panel } = setUp({ translateTerm });
    state.language = "tr";
    panel.refreshLanguageContext();
    get("reference-translation").click();
    get("reference-translate").click();
    expect(status()).toBe("Türkçe → İngilizce · AI çevirisi hazırlanıyor…");
    expect(translateTerm).toHaveBeenCalledWith({
      requestId: "id-1",
      text: "kitap",
      sourceLanguage: "tr",
      targetLanguage: "en",
    });
    await vi.runAllTimersAsync();
    expect(cards()).toEqual([["AI çevirisi · Model Bir", "book"]]);
    expect(status()).toBe("Türkçe → İngilizce · Sonuç belgeye eklenmedi.");
  });

  it("refuses a translation answer for another request", async () => {
    const translateTerm = vi.fn(async () => ({ requestId: "other", model: "m", text: "x" }));
    setUp({ translateTerm });
    get("reference-translation").click();
    get("reference-translate").click();
    await vi.runAllTimersAsync();
    expect(status()).toBe(R.TRANSLATION_MISMATCH);
    expect(cards()).toEqual([]);
  });

  it("cancels the translation when hidden", () => {
    const cancelTermTranslation = vi.fn();
    const translateTerm = vi.fn(() => new Promise<never>(() => undefined));
    const { panel } = setUp({ translateTerm, cancelTermTranslation });
    get("reference-translation").click();
    get("reference-translate").click();
    panel.hide();
    expect(cancelTermTranslation).toHaveBeenCalledWith("id-1");
  });

  it("asks for different languages when both selects are equal", () => {
    const translateTerm = vi.fn();
    setUp({ translateTerm });
    get("reference-translation").click();
    const target = get<HTMLSelectElement>("reference-target-language");
    target.value = "de";
    const source = get<HTMLSelectElement>("reference-source-language");
    source.value = "de";
    source.dispatchEvent(new Event("change"));
    expect(status()).toBe(R.SAME_LANGUAGES);
    expect(get<HTMLButtonElement>("reference-translate").disabled).toBe(true);
  });
});
