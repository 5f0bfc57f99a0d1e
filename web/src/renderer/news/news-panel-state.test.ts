// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { deferred } from "../../../tests/deferred";
import { focusHolder } from "../../../tests/focus-holder";
import {
  cardTitles,
  categories,
  flush,
  followedStore,
  get,
  openedWithHeldLoad,
  page,
  setUp,
  status,
  tick,
} from "../../../tests/news-panel-fixture";
import { isMarkedDisabled } from "../app/marked-disabled";
import * as T from "./news-texts";

const NEWS_ERROR = "Gazetto’ya ulaşılamadı. Biraz sonra tekrar dene.";

const disabled = (ids: readonly string[]) =>
  ids.map((id) => {
    const control = get<HTMLButtonElement | HTMLSelectElement>(id);
    return control.disabled || isMarkedDisabled(control);
  });
const FILTERS = ["news-search", "news-category", "news-refresh"];

/** A close during which `meanwhile` happens (an answer dropped), then given up. */
async function closeGivenUp(made: ReturnType<typeof setUp>, meanwhile = () => {}) {
  made.state.closing = true;
  meanwhile();
  await flush();
  made.state.closing = false;
  made.panel.resumeAfterCloseFailure();
}

describe("a close given up during a load", () => {
  it("says that a load whose answer the close dropped stopped, and gives the controls back", async () => {
    const { held, made } = await openedWithHeldLoad();
    expect(status()).toBe(T.LOADING_ARTICLES);
    await closeGivenUp(made, () => held.reject(new Error(NEWS_ERROR)));
    expect(status()).toBe(T.LOAD_STOPPED);
    expect(disabled(FILTERS)).toEqual([false, false, false]);
    made.calls.list.mockResolvedValue(page(["a"]));
    get("news-refresh").click();
    await flush();
    expect(status()).toBe("1 haber");
  });

  it("lets a load still waiting go on", async () => {
    const { held, made } = await openedWithHeldLoad();
    await closeGivenUp(made);
    expect(status()).toBe(T.LOADING_ARTICLES);
    held.resolve(page(["a"]));
    await flush();
    expect(status()).toBe("1 haber");
    expect(disabled(FILTERS)).toEqual([false, false, false]);
  });

  it("stops a categories load the close dropped", async () => {
    const held = deferred<ReturnType<typeof categories>>();
    const made = setUp({ stored: followedStore(["spor"]) });
    made.calls.categories.mockReturnValueOnce(held.promise);
    made.panel.open();
    await closeGivenUp(made, () => held.reject(new Error(NEWS_ERROR)));
    expect(status()).toBe(T.LOAD_STOPPED);
    expect(disabled(["news-refresh"])).toEqual([false]);
  });
});

describe("the cards shown when a close given up stops a load", () => {
  it.each([
    ["a search", "dropped", "news-search", { q: "deprem", offset: 0 }],
    ["a search", "ended", "news-search", { q: "deprem", offset: 0 }],
    ["Daha fazla haber", "dropped", "news-more", { offset: 12 }],
    ["Daha fazla haber", "ended", "news-more", { offset: 12 }],
  ] as const)("stay for %s whose answer the close %s", async (_name, way, id, query) => {
    const made = setUp({
      stored: followedStore(["spor"]),
      pages: async () => page(["a", "b"], 12),
    });
    made.panel.open();
    await flush();
    const held = deferred<ReturnType<typeof page>>();
    made.calls.list.mockReturnValueOnce(held.promise);
    get<HTMLInputElement>("news-query").value = id === "news-search" ? "deprem" : "";
    get(id).click();
    await flush();
    if (way === "dropped") {
      await closeGivenUp(made, () => held.reject(new Error(NEWS_ERROR)));
    } else {
      await closeGivenUp(made);
      held.reject(new Error(NEWS_ERROR));
      await flush();
    }
    expect(status()).toBe(T.LOAD_STOPPED);
    expect(cardTitles()).toEqual(["Başlık a", "Başlık b"]);
    expect(get("news-more").hidden).toBe(false);
    // The control the close stopped runs its load again.
    get(id).click();
    await flush();
    expect(made.calls.list).toHaveBeenLastCalledWith(expect.objectContaining(query));
    expect(status()).toBe("2 haber");
  });
});

describe("the usage line after a failed load", () => {
  it.each([
    ["the articles", "list"],
    ["the topics", "categories"],
  ] as const)("goes when loading %s fails", async (_about, call) => {
    const made = setUp({
      stored: followedStore(["spor"]),
      pages: async () => page(["a"], null, { chargedKredo: 1 }),
    });
    made.panel.open();
    await flush();
    expect(get("news-usage").textContent).toBe("37/100 yeni özet · Bu yükleme 1 Kredo");
    made.calls[call].mockRejectedValueOnce(new Error(NEWS_ERROR));
    get("news-refresh").click();
    await flush();
    expect(status()).toBe(NEWS_ERROR);
    expect(get("news-usage").hidden).toBe(true);
  });
});

describe("the followed-topic buttons", () => {
  const chips = () => [...get("news-followed").querySelectorAll("button")];

  it("keep their nodes and the focus across loads, and follow a new choice", async () => {
    const made = setUp({ stored: followedStore(["spor", "bilim"]), pages: async () => page([]) });
    made.panel.open();
    await flush();
    const before = chips();
    const science = before[1]!;
    const held = deferred<ReturnType<typeof page>>();
    made.calls.list.mockReturnValueOnce(held.promise);
    science.focus();
    science.click();
    // Disabled while the load runs, yet focusable: the engine drops the focus of a disabled one.
    expect(chips().map((chip) => [chip.disabled, chip.getAttribute("aria-disabled")])).toEqual([
      [false, "true"],
      [false, "true"],
    ]);
    before[0]!.click();
    expect(made.calls.list).toHaveBeenCalledTimes(2);
    held.resolve(page([]));
    await flush();
    expect(chips()).toEqual(before);
    expect(chips().map((chip) => chip.getAttribute("aria-disabled"))).toEqual(["false", "false"]);
    expect(document.activeElement).toBe(science);
    expect(chips().map((chip) => chip.getAttribute("aria-pressed"))).toEqual(["false", "true"]);

    get("news-configure").click();
    tick("ekonomi");
    tick("bilim");
    get("news-save-topics").click();
    await flush();
    expect(chips().map((chip) => chip.textContent)).toEqual(["Ekonomi", "Spor"]);
    expect(chips()[1]).toBe(before[0]);
  });
});

describe("a control pressed to load", () => {
  /** A key on the select: the engine moves the list when the page leaves the key alone. */
  function chooseByKey(value: string) {
    const select = get<HTMLSelectElement>("news-category");
    const key = new KeyboardEvent("keydown", { key: "ArrowDown", cancelable: true });
    select.dispatchEvent(key);
    if (key.defaultPrevented) return;
    select.value = value;
    select.dispatchEvent(new Event("change"));
  }
  const pressAgain = (id: string) => () => get(id).click();

  it.each([
    ["Yenile", "news-refresh", pressAgain("news-refresh")],
    ["Ara", "news-search", pressAgain("news-search")],
    ["Konu", "news-category", () => chooseByKey("bilim")],
    ["Daha fazla haber", "news-more", pressAgain("news-more")],
  ])(
    "keeps the focus on %s while its load runs, and refuses it meanwhile",
    async (_name, id, act) => {
      const made = setUp({ stored: followedStore(["spor"]), pages: async () => page(["a"], 12) });
      made.panel.open();
      await flush();
      const control = get(id);
      const held = deferred<ReturnType<typeof page>>();
      made.calls.list.mockReturnValueOnce(held.promise);
      const calls = made.calls.list.mock.calls.length;
      control.focus();
      if (id === "news-category") chooseByKey("spor");
      else control.click();
      await flush();
      expect(made.calls.list).toHaveBeenCalledTimes(calls + 1);
      expect(focusHolder()).toBe(control);
      expect(isMarkedDisabled(control)).toBe(true);

      act();
      await flush();
      expect(made.calls.list).toHaveBeenCalledTimes(calls + 1);
      expect(get<HTMLSelectElement>("news-category").value).toBe(
        id === "news-category" ? "spor" : "@followed",
      );
      held.resolve(page(["b"], 24));
      await flush();
      expect(focusHolder()).toBe(control);
      expect(isMarkedDisabled(control)).toBe(false);
    },
  );

  it.each([
    ["the first card it added", ["b", "c"], "Başlık b"],
    ["the last card when it added none", ["a"], "Başlık a"],
  ])("sends the focus of a hidden Daha fazla haber on to %s", async (_about, ids, title) => {
    const made = setUp({ stored: followedStore(["spor"]), pages: async () => page(["a"], 12) });
    made.panel.open();
    await flush();
    made.calls.list.mockResolvedValueOnce(page(ids, null));
    get("news-more").focus();
    get("news-more").click();
    await flush();
    expect(get("news-more").hidden).toBe(true);
    const card = focusHolder().closest("article");
    expect([card?.querySelector("h3")?.textContent, focusHolder().textContent]).toEqual([
      title,
      T.OPEN_SOURCE,
    ]);
  });
});
