// @vitest-environment jsdom
import { describe, expect, it, onTestFinished, vi } from "vitest";
import type { NewsArticle } from "../../shell/bridge/news-checks";
import {
  SCOPE,
  OTHER_SCOPE,
  get,
  status,
  flush,
  categories,
  article,
  page,
  setUp,
  followedStore,
  tick,
  cardTitles,
  openedWithHeldLoad,
} from "../../../tests/news-panel-fixture";
import { isMarkedDisabled } from "../app/marked-disabled";
import { FOLLOWED, PREFERENCE, TARIFF_CONSENT } from "./news-panel";
import * as T from "./news-texts";

describe("the news panel's markup", () => {
  it("builds every control with its text, hidden where it starts hidden", () => {
    setUp();
    expect(get("news-settings").textContent).toBe("Profil ve ayarlar");
    expect(get("news-setup").hidden).toBe(true);
    expect(get("news-setup").querySelector("h3")!.textContent).toBe("Hangi konuları takip edelim?");
    expect(get<HTMLInputElement>("news-topic-search").placeholder).toBe("Konularda ara…");
    expect(get("news-save-topics").textContent).toBe("Konuları kaydet ve akışı aç");
    expect(get<HTMLInputElement>("news-query").maxLength).toBe(100);
    expect(get<HTMLInputElement>("news-query").placeholder).toBe("Haber başlığında ara…");
    expect(get("news-search").textContent).toBe("Ara");
    expect(get("news-configure").hidden).toBe(true);
    expect(get("news-refresh").textContent).toBe("Yenile");
    expect(get("news-followed").getAttribute("aria-label")).toBe("Takip ettiğin konular");
    expect(get("news-usage").hidden).toBe(true);
    expect(get("news-status").getAttribute("aria-live")).toBe("polite");
    expect(get("news-list").getAttribute("aria-label")).toBe("Haber sonuçları");
    expect(get("news-more").hidden).toBe(true);
    expect(get("gazetto").textContent).toContain(
      "Her 100 yeni haber özeti 1 Kredo. Daha önce sayılan özetler yeniden sayılmaz.",
    );
    const form = get("gazetto").querySelector("form")!;
    expect([form.getAttribute("role"), form.getAttribute("aria-label")]).toEqual([
      "search",
      "Haber ara",
    ]);
  });

  it("opens the settings from its button", () => {
    const made = setUp();
    get("news-settings").click();
    expect(made.openSettings).toHaveBeenCalledOnce();
  });
});

describe("the first visit and the topic chooser", () => {
  it("shows the chooser, stores two topics with the consent and loads them", async () => {
    const made = setUp({ pages: async () => page(["a", "b"]) });
    made.panel.open();
    await flush();
    expect(get("news-setup").hidden).toBe(false);
    expect(get("news-list").hidden).toBe(true);
    expect(get<HTMLButtonElement>("news-save-topics").disabled).toBe(true);
    tick("spor");
    tick("ekonomi");
    get("news-save-topics").click();
    await flush();
    expect(made.memory.map.get(PREFERENCE + SCOPE)).toBe('["spor","ekonomi"]');
    expect(made.memory.map.get(TARIFF_CONSENT + SCOPE)).toBe("1");
    expect(made.calls.list).toHaveBeenCalledWith({
      topics: ["ekonomi", "spor"],
      limit: 12,
      offset: 0,
    });
    expect(get("news-setup").hidden).toBe(true);
    expect(get<HTMLSelectElement>("news-category").value).toBe(FOLLOWED);
    expect(status()).toBe("2 haber");
    const chips = [...get("news-followed").querySelectorAll("button")];
    expect(chips.map((chip) => chip.textContent)).toEqual(["Ekonomi", "Spor"]);
  });

  it("shows the chooser again for a stored consent without topics", async () => {
    const made = setUp({ stored: { [TARIFF_CONSENT + SCOPE]: "1" } });
    made.panel.open();
    await flush();
    expect(get("news-setup").hidden).toBe(false);
    expect(made.calls.list).not.toHaveBeenCalled();
  });

  it("drops stored topics the service no longer lists", async () => {
    const made = setUp({ stored: followedStore(["eski", "spor", 3 as never]) });
    made.panel.open();
    await flush();
    expect(made.calls.list).toHaveBeenCalledWith({ topics: ["spor"], limit: 12, offset: 0 });
  });

  it.each([
    ["a list of 24,000 units", 24_000, true],
    ["a list of 24,001 units", 24_001, false],
  ])("reads %s back or ignores it", async (_, units, read) => {
    const list = JSON.stringify(["spor"]);
    const padded = list.slice(0, -1) + " ".repeat(units - list.length) + "]";
    const made = setUp({
      stored: { [PREFERENCE + SCOPE]: padded, [TARIFF_CONSENT + SCOPE]: "1" },
    });
    made.panel.open();
    await flush();
    expect(get("news-setup").hidden).toBe(read);
  });

  it.each([
    ["not JSON", "[spor"],
    ["not a list", '{"spor":1}'],
  ])("counts stored topics that are %s as nothing followed", async (_, text) => {
    const made = setUp({ stored: { [PREFERENCE + SCOPE]: text, [TARIFF_CONSENT + SCOPE]: "1" } });
    made.panel.open();
    await flush();
    expect(get("news-setup").hidden).toBe(false);
  });

  it("keeps the chooser open when storage refuses the choice", async () => {
    const made = setUp();
    made.panel.open();
    await flush();
    made.memory.state.refuse = true;
    tick("spor");
    get("news-save-topics").click();
    await flush();
    expect(status()).toBe("Konu tercihi bu cihazda kaydedilemedi.");
    expect(get("news-setup").hidden).toBe(false);
    expect(made.calls.list).not.toHaveBeenCalled();
  });

  it("shows that the account has no topics", async () => {
    const made = setUp({ categories: categories([]) });
    made.panel.open();
    await flush();
    expect(status()).toBe("Şu anda seçilebilecek haber konusu yok.");
  });

  it("filters the checklist by name under Turkish case rules", async () => {
    const made = setUp({
      categories: categories([
        ["istanbul", "İstanbul"],
        ["izmir", "IZMIR"],
        ["spor", "Spor"],
      ]),
    });
    made.panel.open();
    await flush();
    const search = get<HTMLInputElement>("news-topic-search");
    const shown = () =>
      [...get("news-checklist").querySelectorAll("label")]
        .filter((label) => !label.hidden)
        .map((label) => label.textContent);
    search.value = " istan ";
    search.dispatchEvent(new Event("input"));
    expect(shown()).toEqual(["İstanbul"]);
    search.value = "ızm";
    search.dispatchEvent(new Event("input"));
    expect(shown()).toEqual(["IZMIR"]);
    search.value = "";
    search.dispatchEvent(new Event("input"));
    expect(shown()).toEqual(["İstanbul", "IZMIR", "Spor"]);
  });
});

describe("the chooser's limit of one query", () => {
  const many = (count: number, length: number): [string, string][] =>
    Array.from({ length: count }, (_, i) => {
      const slug = String(i).padStart(length, "k");
      return [slug, slug];
    });

  it.each([
    ["250 topics adding up to 4,500", many(250, 18), true],
    ["251 topics", many(251, 3), false],
    ["250 topics adding up to 4,501", [...many(249, 18), ["z".repeat(19), "Z"]], false],
  ] as [string, [string, string][], boolean][])("%s", async (_, topics, fits) => {
    const made = setUp({ categories: categories(topics) });
    made.panel.open();
    await flush();
    for (const [slug] of topics) tick(slug);
    expect(get<HTMLButtonElement>("news-save-topics").disabled).toBe(!fits);
    expect(status() === T.TOO_MANY_TOPICS).toBe(!fits);
    get("news-save-topics").click();
    await flush();
    expect(made.calls.list).toHaveBeenCalledTimes(fits ? 1 : 0);
    if (!fits) {
      tick(topics[0]![0]);
      expect(get<HTMLButtonElement>("news-save-topics").disabled).toBe(false);
      expect(status()).toBe("");
    }
  });

  it("opens the chooser for a stored list beyond the limit", async () => {
    const topics = many(251, 3);
    const made = setUp({
      categories: categories(topics),
      stored: followedStore(topics.map(([slug]) => slug)),
    });
    made.panel.open();
    await flush();
    expect(get("news-setup").hidden).toBe(false);
    expect(status()).toBe(T.TOO_MANY_TOPICS);
    expect(made.calls.list).not.toHaveBeenCalled();
  });
});

describe("loading the feed", () => {
  it("shows the usage without and with a charge", async () => {
    const made = setUp({
      stored: followedStore(["spor"]),
      pages: async () => page(["a"], 12, { summariesInCurrentBatch: 37 }),
    });
    made.panel.open();
    await flush();
    expect(get("news-usage").textContent).toBe("37/100 yeni özet");
    expect(get("news-usage").hidden).toBe(false);
    made.calls.list.mockImplementation(async () =>
      page(["a"], null, { summariesInCurrentBatch: 0, chargedKredo: 1 }),
    );
    get("news-refresh").click();
    await flush();
    expect(get("news-usage").textContent).toBe("0/100 yeni özet · Bu yükleme 1 Kredo");
  });

  it.each([
    [null, T.NOTHING_FOUND, true],
    [12, T.NOTHING_ON_PAGE, false],
  ])("shows an empty page with nextOffset %s", async (nextOffset, text, moreHidden) => {
    setUp({
      stored: followedStore(["spor"]),
      pages: async () => page([], nextOffset),
    }).panel.open();
    await flush();
    expect(status()).toBe(text);
    expect(get("news-more").hidden).toBe(moreHidden);
  });

  it("loads more from nextOffset and shows a repeated article once", async () => {
    const made = setUp({
      stored: followedStore(["spor"]),
      pages: async (query) => (query.offset === 0 ? page(["a", "b"], 12) : page(["b", "c"], null)),
    });
    made.panel.open();
    await flush();
    get("news-more").click();
    await flush();
    expect(made.calls.list).toHaveBeenLastCalledWith({ topics: ["spor"], limit: 12, offset: 12 });
    expect(cardTitles()).toEqual(["Başlık a", "Başlık b", "Başlık c"]);
    expect(status()).toBe("3 haber");
    expect(get("news-more").hidden).toBe(true);
  });

  it("does not load more once the search text was edited", async () => {
    const made = setUp({ stored: followedStore(["spor"]), pages: async () => page(["a"], 12) });
    made.panel.open();
    await flush();
    get<HTMLInputElement>("news-query").value = "dolar";
    get("news-more").click();
    await flush();
    expect(made.calls.list).toHaveBeenCalledOnce();
  });

  it("searches titles from the form, with all topics when the select says so", async () => {
    const made = setUp({ stored: followedStore(["spor"]), pages: async () => page(["a"]) });
    made.panel.open();
    await flush();
    const select = get<HTMLSelectElement>("news-category");
    select.value = "";
    get<HTMLInputElement>("news-query").value = "  dolar kuru ";
    get("gazetto").querySelector("form")!.requestSubmit();
    await flush();
    expect(made.calls.list).toHaveBeenLastCalledWith({ q: "dolar kuru", limit: 12, offset: 0 });
    select.value = "bilim";
    select.dispatchEvent(new Event("change"));
    await flush();
    expect(made.calls.list).toHaveBeenLastCalledWith({
      q: "dolar kuru",
      category: "bilim",
      limit: 12,
      offset: 0,
    });
  });

  it("selects a followed topic from its button and marks it pressed", async () => {
    const made = setUp({ stored: followedStore(["spor", "bilim"]), pages: async () => page([]) });
    made.panel.open();
    await flush();
    const chip = () =>
      [...get("news-followed").querySelectorAll("button")].find((b) => b.textContent === "Spor")!;
    chip().click();
    await flush();
    expect(made.calls.list).toHaveBeenLastCalledWith({ category: "spor", limit: 12, offset: 0 });
    expect(chip().getAttribute("aria-pressed")).toBe("true");
  });

  it("uses a handed-over search until the field is typed in", async () => {
    const made = setUp({ stored: followedStore(["spor"]), pages: async () => page(["a"]) });
    made.panel.open();
    await flush();
    made.panel.open({ terms: ["iklim", "enerji"], languages: ["tr", "en"] });
    await flush();
    expect(get<HTMLInputElement>("news-query").value).toBe("iklim, enerji");
    expect(made.calls.list).toHaveBeenLastCalledWith({
      terms: ["iklim", "enerji"],
      languages: ["tr", "en"],
      limit: 12,
      offset: 0,
    });
    const field = get<HTMLInputElement>("news-query");
    field.value = "iklim";
    field.dispatchEvent(new Event("input"));
    get("gazetto").querySelector("form")!.requestSubmit();
    await flush();
    expect(made.calls.list).toHaveBeenLastCalledWith({ q: "iklim", limit: 12, offset: 0 });
  });

  it("asks for a topic when the handed-over search found no words", async () => {
    const made = setUp({ stored: followedStore(["spor"]), pages: async () => page(["a"]) });
    made.panel.open();
    await flush();
    made.panel.open({ terms: [], languages: ["tr"] });
    expect(status()).toBe(T.NO_CONTEXT_TERMS);
    expect(document.activeElement).toBe(get("news-query"));
    expect(made.calls.list).toHaveBeenCalledOnce();
  });

  it("keeps the list when the tab is opened again", async () => {
    const made = setUp({ stored: followedStore(["spor"]), pages: async () => page(["a"]) });
    made.panel.open();
    await flush();
    made.panel.open();
    await flush();
    expect(made.calls.categories).toHaveBeenCalledOnce();
    expect(made.calls.list).toHaveBeenCalledOnce();
  });

  it("says when the tariff is not enabled", async () => {
    const made = setUp({
      stored: followedStore(["spor"]),
      categories: categories(undefined, { tariffEnabled: false }),
    });
    made.panel.open();
    await flush();
    expect(status()).toBe(T.TARIFF_DISABLED);
    expect(made.calls.list).not.toHaveBeenCalled();
    expect(isMarkedDisabled(get("news-search"))).toBe(true);
    // The reload is over: "Yenile" asks again.
    expect(isMarkedDisabled(get("news-refresh"))).toBe(false);
    made.calls.categories.mockResolvedValueOnce(categories());
    get("news-refresh").click();
    await flush();
    expect(made.calls.list).toHaveBeenCalledOnce();
  });

  it("closes the chooser on a save when the tariff is not enabled", async () => {
    setUp({ categories: categories(undefined, { tariffEnabled: false }) }).panel.open();
    await flush();
    tick("spor");
    get("news-save-topics").click();
    await flush();
    expect(status()).toBe(T.TARIFF_DISABLED);
    expect([get("news-setup").hidden, get("news-list").hidden]).toEqual([true, false]);
  });

  it("asks to sign in without an account session", async () => {
    const made = setUp();
    made.state.signedIn = false;
    made.panel.open();
    await flush();
    expect(status()).toBe(T.SIGNED_OUT);
    expect(made.calls.categories).not.toHaveBeenCalled();
    expect(isMarkedDisabled(get("news-refresh"))).toBe(true);
  });

  it("forgets the account when the categories fail, and reloads on the next load", async () => {
    const made = setUp({ stored: followedStore(["spor"]) });
    made.calls.categories.mockRejectedValueOnce(new Error("Haber istek sınırına ulaşıldı."));
    made.panel.open();
    await flush();
    expect(status()).toBe("Haber istek sınırına ulaşıldı.");
    expect(get("news-configure").hidden).toBe(true);
    get("gazetto").querySelector("form")!.requestSubmit();
    await flush();
    expect(made.calls.categories).toHaveBeenCalledTimes(2);
  });

  it("keeps the cards shown when a further page fails", async () => {
    const made = setUp({ stored: followedStore(["spor"]), pages: async () => page(["a"], 12) });
    made.panel.open();
    await flush();
    made.calls.list.mockRejectedValueOnce(new Error("Gazetto geçerli bir yanıt vermedi."));
    get("news-more").click();
    await flush();
    expect(status()).toBe("Gazetto geçerli bir yanıt vermedi.");
    expect(cardTitles()).toEqual(["Başlık a"]);
  });

  it("shows a thrown non-error as the generic text", async () => {
    const made = setUp();
    made.calls.categories.mockRejectedValueOnce("x");
    made.panel.open();
    await flush();
    expect(status()).toBe("İşlem tamamlanamadı. Lütfen yeniden dene.");
  });
});

describe("stale answers", () => {
  it("ignores a load's answer after the account changed and reloads when shown", async () => {
    const { held, made } = await openedWithHeldLoad();
    made.calls.categories.mockResolvedValue(categories(undefined, { accountScope: OTHER_SCOPE }));
    made.panel.invalidateAccount();
    held.resolve(page(["eski"]));
    await flush();
    expect(cardTitles()).toEqual([]);
    expect(made.calls.categories).toHaveBeenCalledTimes(2);
    expect(get("news-setup").hidden).toBe(false);
  });

  it("does not reload after an account change while hidden", async () => {
    const made = setUp({ stored: followedStore(["spor"]) });
    made.panel.open();
    await flush();
    made.root.hidden = true;
    made.panel.invalidateAccount();
    await flush();
    expect(made.calls.categories).toHaveBeenCalledOnce();
    expect(get<HTMLSelectElement>("news-category").options).toHaveLength(0);
  });

  it("ignores answers and clicks while the window closes", async () => {
    const { held, made } = await openedWithHeldLoad();
    made.state.closing = true;
    held.resolve(page(["a"]));
    await flush();
    expect(cardTitles()).toEqual([]);
    get("news-refresh").click();
    await flush();
    expect(made.calls.categories).toHaveBeenCalledOnce();
  });
});

describe("the cards", () => {
  async function shown(articles: NewsArticle[]) {
    const made = setUp({
      stored: followedStore(["spor"]),
      pages: async () => ({ ...page([]), articles }),
    });
    made.panel.open();
    await flush();
    return made;
  }

  const buttonsOf = (index = 0) => [
    ...get("news-list").querySelectorAll("article")[index]!.querySelectorAll("button"),
  ];

  it("joins the source, the date and a known language in the credit line", async () => {
    await shown([
      article("a", { language: "en" }),
      article("b", { publishedAt: null, language: "xx" }),
    ]);
    const credits = [...get("news-list").querySelectorAll(".news-credit")].map(
      (line) => line.textContent,
    );
    expect(credits[0]).toMatch(/^Kaynak · \d{1,2} Oca 2026 · İngilizce$/);
    expect(credits[1]).toBe("Kaynak");
  });

  it("shows outside text as text only, without a link to the source", async () => {
    await shown([article("a", { title: "<img src=x onerror=alert(1)>", summary: "<b>kalın</b>" })]);
    const list = get("news-list");
    expect(list.querySelector("img, b, a")).toBeNull();
    expect(cardTitles()).toEqual(["<img src=x onerror=alert(1)>"]);
    expect(buttonsOf().map((b) => b.textContent)).toEqual([
      "Kaynağı aç ↗",
      "Tellora’ya ekle",
      "Metne AI ile uyarla",
    ]);
  });

  it("opens the source by id and shows a failure", async () => {
    const made = await shown([article("a")]);
    buttonsOf()[0]!.click();
    await flush();
    expect(made.calls.openSource).toHaveBeenCalledWith("a");
    made.calls.openSource.mockRejectedValueOnce(new Error("Varsayılan tarayıcı açılamadı."));
    buttonsOf()[0]!.click();
    await flush();
    expect(status()).toBe("Varsayılan tarayıcı açılamadı.");
  });

  it.each([
    [1, "insert"],
    [2, "adapt"],
  ] as const)(
    "hands the article over and shows a refusal in its card (%s)",
    async (index, name) => {
      const scrolled = vi.fn();
      Element.prototype.scrollIntoView = scrolled;
      const made = await shown([article("a"), article("b")]);
      const messages = () =>
        [...get("news-list").querySelectorAll("article")].map(
          (card) => card.querySelector("[role=alert]")?.textContent ?? null,
        );
      buttonsOf(1)[index]!.click();
      expect(made[name]).toHaveBeenCalledWith(article("b"));
      expect(messages()).toEqual([null, null]);
      made[name].mockReturnValueOnce(false);
      buttonsOf(1)[index]!.click();
      expect(messages()).toEqual([null, T.NO_DESTINATION]);
      expect(scrolled.mock.contexts).toEqual([get("news-list").querySelector("[role=alert]")]);
      made[name].mockImplementationOnce(() => {
        throw new Error("Bu belgeye en fazla 256 ayrı haber kaynağı eklenebilir.");
      });
      buttonsOf(0)[index]!.click();
      expect(messages()).toEqual(["Bu belgeye en fazla 256 ayrı haber kaynağı eklenebilir.", null]);
      expect(status()).toBe("2 haber");
      // The cause is mended in the editor; the section opened again starts without the message.
      made.panel.open();
      expect(messages()).toEqual([null, null]);
    },
  );

  it("does nothing on a click while the window closes", async () => {
    const made = await shown([article("a")]);
    made.state.closing = true;
    for (const each of buttonsOf()) each.click();
    await flush();
    expect(made.calls.openSource).not.toHaveBeenCalled();
    expect(made.insert).not.toHaveBeenCalled();
    expect(made.adapt).not.toHaveBeenCalled();
  });
});
