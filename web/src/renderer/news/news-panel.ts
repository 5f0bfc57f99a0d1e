// The news section: the account's topics and the ones it follows, pages of summarised
// articles for all, the followed, one topic or a search, the feed's credit usage, and per
// article its source, its insertion and its adaptation. A sequence number replaces any lock:
// each reload, load and account change makes every earlier answer stale. Outside text
// reaches the page only as text nodes.

import {
  topicsFitQuery,
  type NewsArticle,
  type NewsCategories,
  type NewsCategory,
  type NewsPage,
} from "../../shell/bridge/news-checks";
import { errorMessage, option } from "../app/dom";
import { markDisabled, refuseWhileMarked } from "../app/marked-disabled";
import { button, make } from "../help/dom-build";
import { CardNotice, focusAfterMore, newsCard, type CardActions } from "./news-cards";
import { FollowedRow } from "./news-followed-row";
import { ShownArticles } from "./news-shown";
import * as T from "./news-texts";

/** Articles asked for per load. */
export const PAGE_SIZE = 12;
/** The topic filter's value for every followed topic. */
export const FOLLOWED = "@followed";
/** Storage key prefixes of the followed topics and the accepted tariff, per account scope. */
export const PREFERENCE = "corvellan.news.followed.";
export const TARIFF_CONSENT = "corvellan.news.tariff100.";
/** The longest stored list of followed topics that is read back. */
export const MAX_STORED_FOLLOWED = 24_000;

/** The news calls of the bridge the panel uses. */
export interface NewsPanelCalls {
  categories(): Promise<NewsCategories>;
  list(query: unknown): Promise<NewsPage>;
  openSource(id: string): Promise<void>;
}

/** A search handed over by the application: words from the text and its languages. */
export interface NewsSearch {
  terms: readonly string[];
  languages: readonly string[];
}

export interface NewsPanelOptions {
  openSettings(): void;
  isClosing(): boolean;
  signedIn(): boolean;
  /** Inserts the article; false without an editable destination. A thrown message is shown. */
  insert(article: NewsArticle): boolean;
  /** Hands the article to the AI panel; false when that is not possible. A thrown message is shown. */
  adapt(article: NewsArticle): boolean;
  /** The page's web storage; the window's by default. */
  storage?: () => Storage;
}

interface ChecklistEntry {
  slug: string;
  folded: string;
  label: HTMLLabelElement;
  box: HTMLInputElement;
}

export class NewsPanel {
  private accountScope = "";
  private topics: NewsCategory[] = [];
  private followed = new Set<string>();
  private generation = 0;
  private contextualSearch: NewsSearch | undefined;
  private pendingTopics: Set<string> | null = null;
  private enabled = false;
  private loading = false;
  /** The running load's answer came while the window closed, and was dropped. */
  private droppedByClose = false;
  /** The sequence number of a load still waiting when a close was given up: the close ended it. */
  private outlivedClose = 0;
  private checklistEntries: ChecklistEntry[] = [];
  private readonly notice = new CardNotice();

  private readonly setup: HTMLElement;
  private readonly topicSearch: HTMLInputElement;
  private readonly checklist: HTMLElement;
  private readonly saveButton: HTMLButtonElement;
  private readonly query: HTMLInputElement;
  private readonly searchButton: HTMLButtonElement;
  private readonly category: HTMLSelectElement;
  private readonly configure: HTMLButtonElement;
  private readonly refresh: HTMLButtonElement;
  private readonly followedRow: FollowedRow;
  private readonly usage: HTMLElement;
  private readonly status: HTMLElement;
  private readonly list: HTMLElement;
  private readonly shown: ShownArticles;
  private readonly more: HTMLButtonElement;

  constructor(
    readonly root: HTMLElement,
    private readonly calls: NewsPanelCalls,
    private readonly options: NewsPanelOptions,
  ) {
    const content = make("div", "news-content");
    const heading = make("div", "news-heading");
    const settings = button(T.SETTINGS, "news-settings", "small-button");
    settings.addEventListener("click", () => options.openSettings());
    heading.append(make("h2", "", T.TITLE), settings);

    this.setup = make("section", "news-setup");
    this.setup.id = "news-setup";
    this.setup.hidden = true;
    this.topicSearch = input("news-topic-search", T.TOPIC_SEARCH_PLACEHOLDER);
    this.topicSearch.type = "search";
    const topicLabel = make("label", "news-topic-label", T.TOPIC_SEARCH_LABEL);
    topicLabel.htmlFor = this.topicSearch.id;
    this.checklist = make("div", "news-checklist");
    this.checklist.id = "news-checklist";
    this.saveButton = button(T.SAVE_TOPICS, "news-save-topics", "primary-button");
    this.setup.append(
      make("h3", "", T.SETUP_HEADING),
      topicLabel,
      this.topicSearch,
      this.checklist,
      this.saveButton,
    );

    const form = make("form", "news-search");
    form.setAttribute("role", "search");
    form.setAttribute("aria-label", T.SEARCH_FORM_LABEL);
    this.query = input("news-query", T.QUERY_PLACEHOLDER);
    this.query.type = "search";
    this.query.maxLength = 100;
    const queryLabel = make("label", "visually-hidden", T.QUERY_LABEL);
    queryLabel.htmlFor = this.query.id;
    this.searchButton = make("button", "primary-button", T.SEARCH);
    this.searchButton.type = "submit";
    this.searchButton.id = "news-search";
    form.append(queryLabel, this.query, this.searchButton);

    const filters = make("div", "news-filters");
    this.category = make("select");
    this.category.id = "news-category";
    const categoryLabel = make("label", "news-category-label", T.CATEGORY_LABEL);
    categoryLabel.htmlFor = this.category.id;
    this.configure = button(T.CONFIGURE, "news-configure", "small-button");
    this.configure.hidden = true;
    this.refresh = button(T.REFRESH, "news-refresh", "text-button");
    filters.append(categoryLabel, this.category, this.configure, this.refresh);

    const followedRow = make("nav", "news-followed");
    followedRow.id = "news-followed";
    followedRow.setAttribute("aria-label", T.FOLLOWED_LABEL);
    followedRow.hidden = true;
    this.followedRow = new FollowedRow(followedRow, (slug) => {
      this.category.value = slug;
      void this.load();
    });
    this.usage = make("p", "news-usage");
    this.usage.id = "news-usage";
    this.usage.hidden = true;
    this.status = make("p", "news-status");
    this.status.id = "news-status";
    this.status.setAttribute("role", "status");
    this.status.setAttribute("aria-live", "polite");
    this.list = make("div", "news-list");
    this.list.id = "news-list";
    this.list.setAttribute("aria-label", T.LIST_LABEL);
    this.shown = new ShownArticles(this.list);
    this.more = button(T.MORE, "news-more", "text-button");
    this.more.hidden = true;

    content.append(
      heading,
      make("p", "news-tariff", T.TARIFF_NOTE),
      this.setup,
      form,
      filters,
      followedRow,
      this.usage,
      this.status,
      this.list,
      this.more,
    );
    root.replaceChildren(content);

    // Marked disabled during a load, so that the one a keyboard user pressed keeps the focus.
    for (const control of [this.searchButton, this.category, this.refresh, this.more]) {
      refuseWhileMarked(control);
    }
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      if (!this.loading) void this.load();
    });
    this.category.addEventListener("change", () => void this.load());
    this.configure.addEventListener("click", () => this.editTopics());
    this.topicSearch.addEventListener("input", () => this.filterChecklist());
    this.saveButton.addEventListener("click", () => void this.saveTopics());
    this.query.addEventListener("input", () => {
      this.contextualSearch = undefined;
    });
    this.refresh.addEventListener("click", () => void this.reload());
    this.more.addEventListener("click", () => {
      const next = this.shown.nextOffset;
      if (next !== null && !this.loading) void this.load(next);
    });
    this.renderControls();
  }

  /** Opens the section: the first time it loads the feed; with a search it runs that search. */
  open(search?: NewsSearch): void {
    // Whatever kept an article out of the document was mended, if at all, in the editor.
    this.notice.clear();
    if (search !== undefined) {
      this.contextualSearch = search.terms.length > 0 ? search : undefined;
      this.query.value = search.terms.join(", ").slice(0, 100);
      this.category.value = "";
      if (search.terms.length === 0 && this.accountScope !== "" && this.pendingTopics === null) {
        this.setStatus(T.NO_CONTEXT_TERMS);
        this.query.focus();
        return;
      }
    }
    if (this.accountScope === "") void this.reload(search === undefined);
    else if (search !== undefined && this.pendingTopics === null) void this.load();
  }

  /** Forgets the account, so that running loads are ignored; reloads when shown. */
  invalidateAccount(): void {
    this.generation++;
    this.loading = false;
    this.accountScope = "";
    this.topics = [];
    this.followed = new Set();
    this.clearItems();
    this.contextualSearch = undefined;
    this.pendingTopics = null;
    this.enabled = false;
    this.hideUsage();
    this.query.value = "";
    this.category.replaceChildren();
    this.renderControls();
    if (!this.root.hidden) void this.reload();
  }

  /**
   * Gives the panel back after a close that did not happen: a load whose answer the close
   * dropped has stopped, says so and shows again the cards it took away; one still waiting
   * goes on.
   */
  resumeAfterCloseFailure(): void {
    if (this.loading && this.droppedByClose) {
      this.shown.putBack(this.generation);
      this.generation++;
      this.loading = false;
      this.setStatus(T.LOAD_STOPPED);
      this.hideUsage();
    } else if (this.loading) {
      // The close ended its request on the native side too: a failure still to come is that.
      this.outlivedClose = this.generation;
    }
    this.droppedByClose = false;
    this.renderControls();
  }

  /** Reads the account's topics again, then loads the feed or opens the topic chooser. */
  async reload(preferFollowed = true): Promise<void> {
    if (this.options.isClosing() || this.loading) return;
    if (!this.options.signedIn()) {
      this.setStatus(T.SIGNED_OUT);
      this.renderControls();
      return;
    }
    const sequence = ++this.generation;
    const remembered = this.category.value;
    this.loading = true;
    this.setStatus(T.LOADING_TOPICS);
    this.renderControls();
    let answer: NewsCategories;
    try {
      answer = await this.calls.categories();
    } catch (error) {
      if (!this.isCurrent(sequence)) return;
      if (sequence !== this.outlivedClose) this.forgetAccount();
      this.showFailure(sequence, error);
      this.loading = false;
      this.renderControls();
      return;
    }
    if (!this.isCurrent(sequence)) return;
    const sameAccount = answer.accountScope === this.accountScope;
    this.accountScope = answer.accountScope;
    this.topics = answer.categories;
    this.enabled = answer.tariffEnabled;
    this.followed = this.readFollowed();
    const keep =
      sameAccount &&
      (this.topics.some((topic) => topic.slug === remembered) ||
        (remembered === FOLLOWED && this.followed.size > 0));
    this.renderFilters(
      keep
        ? remembered
        : preferFollowed && this.followed.size > 0 && this.query.value.trim() === ""
          ? FOLLOWED
          : "",
    );
    this.loading = false;
    if (
      this.readStored(TARIFF_CONSENT) !== "1" ||
      this.followed.size === 0 ||
      !topicsFitQuery([...this.followed])
    ) {
      this.setStatus(this.topics.length === 0 ? T.NO_TOPICS : "");
      this.editTopics();
      return;
    }
    await this.load();
  }

  /** Loads a page of articles from this offset for the search and filter shown. */
  async load(offset = 0): Promise<void> {
    if (this.options.isClosing()) return;
    if (this.accountScope === "") return this.reload(false);
    if (this.pendingTopics !== null) return;
    if (!this.enabled) {
      this.setStatus(T.TARIFF_DISABLED);
      // A reload or a save of topics that led here left the controls as they were.
      this.renderControls();
      return;
    }
    const text = this.query.value.trim();
    const filter = this.category.value;
    if (offset !== 0 && text !== this.shown.search) return;
    const sequence = ++this.generation;
    this.loading = true;
    if (offset === 0) {
      this.shown.clearFor(sequence);
      this.shown.search = text;
    }
    this.setStatus(T.LOADING_ARTICLES);
    this.renderControls();
    const query: Record<string, unknown> = {};
    if (this.contextualSearch !== undefined) {
      query.terms = [...this.contextualSearch.terms];
      query.languages = [...this.contextualSearch.languages];
    } else if (text !== "") {
      query.q = text;
    }
    if (filter === FOLLOWED) query.topics = this.followedInTopicOrder();
    else if (filter !== "") query.category = filter;
    query.limit = PAGE_SIZE;
    query.offset = offset;
    let added: HTMLElement[] = [];
    try {
      const page = await this.calls.list(query);
      if (this.isCurrent(sequence)) added = this.showPage(page);
    } catch (error) {
      if (this.isCurrent(sequence)) this.showFailure(sequence, error);
    }
    if (this.isCurrent(sequence)) {
      this.loading = false;
      this.shown.forgetReplaced();
      const pressed = document.activeElement === this.more;
      this.renderControls();
      // The last page hides the button: its focus goes on to what it brought.
      if (pressed && this.more.hidden) (focusAfterMore(added, this.list) ?? this.refresh).focus();
    }
  }

  /** Opens the topic chooser over a copy of the followed topics. */
  editTopics(): void {
    this.pendingTopics = new Set(this.followed);
    this.topicSearch.value = "";
    this.drawChecklist();
    this.renderControls();
    this.topicSearch.focus();
  }

  /** Stores the chosen topics and the tariff consent, then loads them. */
  async saveTopics(): Promise<void> {
    const pending = this.pendingTopics;
    if (this.accountScope === "" || pending === null || pending.size === 0 || this.loading) return;
    if (!topicsFitQuery([...pending])) return;
    try {
      const storage = this.storage();
      storage.setItem(PREFERENCE + this.accountScope, JSON.stringify([...pending]));
      storage.setItem(TARIFF_CONSENT + this.accountScope, "1");
    } catch {
      this.setStatus(T.STORAGE_REFUSED);
      return;
    }
    this.followed = new Set(pending);
    this.pendingTopics = null;
    this.setStatus("");
    this.renderFilters(this.query.value.trim() === "" ? FOLLOWED : "");
    await this.load();
  }

  private storage(): Storage {
    return this.options.storage?.() ?? window.localStorage;
  }

  /** A stored value of this account, or null when absent or unreadable. */
  private readStored(prefix: string): string | null {
    try {
      return this.storage().getItem(prefix + this.accountScope);
    } catch {
      return null;
    }
  }

  private readFollowed(): Set<string> {
    const text = this.readStored(PREFERENCE);
    if (text === null || text.length > MAX_STORED_FOLLOWED) return new Set();
    let stored: unknown;
    try {
      stored = JSON.parse(text);
    } catch {
      return new Set();
    }
    if (!Array.isArray(stored)) return new Set();
    const known = new Set(this.topics.map((topic) => topic.slug));
    return new Set(
      stored.filter((entry): entry is string => typeof entry === "string" && known.has(entry)),
    );
  }

  private followedInTopicOrder(): string[] {
    return this.topics.filter((topic) => this.followed.has(topic.slug)).map((topic) => topic.slug);
  }

  /** Whether an answer counts; the newest load's answer is dropped while the window closes. */
  private isCurrent(sequence: number): boolean {
    if (sequence !== this.generation) return false;
    if (!this.options.isClosing()) return true;
    this.droppedByClose = true;
    return false;
  }

  private setStatus(text: string): void {
    this.status.textContent = text;
  }

  private clearItems(): void {
    this.shown.clear();
  }

  private forgetAccount(): void {
    this.accountScope = "";
    this.topics = [];
    this.followed = new Set();
    this.category.replaceChildren();
    this.clearItems();
    this.hideUsage();
  }

  /** Shows why a load failed; one that a given-up close cut off says that it stopped. */
  private showFailure(sequence: number, error: unknown): void {
    const stopped = sequence === this.outlivedClose;
    if (stopped) this.shown.putBack(sequence);
    this.setStatus(stopped ? T.LOAD_STOPPED : errorMessage(error));
    this.hideUsage();
  }

  /** The usage line speaks of the last load that answered; a failed one takes it away. */
  private hideUsage(): void {
    this.usage.hidden = true;
    this.usage.textContent = "";
  }

  /** Shows a page's new articles; answers their cards. */
  private showPage(page: NewsPage): HTMLElement[] {
    const added = this.shown.take(page);
    this.setStatus(
      this.shown.count > 0
        ? `${this.shown.count} haber`
        : page.nextOffset === null
          ? T.NOTHING_FOUND
          : T.NOTHING_ON_PAGE,
    );
    const { summariesInCurrentBatch, chargedKredo } = page.usage;
    this.usage.textContent =
      `${summariesInCurrentBatch}/100 yeni özet` +
      (chargedKredo !== 0 ? ` · Bu yükleme ${chargedKredo} Kredo` : "");
    this.usage.hidden = false;
    return this.renderArticles(added);
  }

  private renderFilters(selected: string): void {
    const options = [option("", T.ALL_TOPICS)];
    if (this.followed.size > 0) options.push(option(FOLLOWED, T.FOLLOWED_OPTION));
    for (const topic of this.topics) options.push(option(topic.slug, topic.name));
    this.category.replaceChildren(...options);
    this.category.value = selected;
  }

  private drawChecklist(): void {
    const pending = this.pendingTopics ?? new Set<string>();
    this.checklistEntries = this.topics.map((topic) => {
      const box = make("input");
      box.type = "checkbox";
      box.value = topic.slug;
      box.checked = pending.has(topic.slug);
      box.addEventListener("change", () => {
        if (box.checked) this.pendingTopics?.add(topic.slug);
        else this.pendingTopics?.delete(topic.slug);
        this.renderChooserLimit();
      });
      const label = make("label", "news-topic");
      label.append(box, document.createTextNode(topic.name));
      return { slug: topic.slug, folded: topic.name.toLocaleLowerCase("tr-TR"), label, box };
    });
    this.checklist.replaceChildren(...this.checklistEntries.map((entry) => entry.label));
    this.renderChooserLimit();
  }

  /** Shows the topics whose name holds the topic search, under Turkish case rules. */
  private filterChecklist(): void {
    const wanted = this.topicSearch.value.trim().toLocaleLowerCase("tr-TR");
    for (const entry of this.checklistEntries) {
      const hidden = wanted !== "" && !entry.folded.includes(wanted);
      if (entry.label.hidden !== hidden) entry.label.hidden = hidden;
    }
  }

  /** The chooser may save only what one query can carry. */
  private renderChooserLimit(): void {
    const pending = this.pendingTopics;
    const fits = pending === null || topicsFitQuery([...pending]);
    if (!fits) this.setStatus(T.TOO_MANY_TOPICS);
    else if (this.status.textContent === T.TOO_MANY_TOPICS) this.setStatus("");
    this.saveButton.disabled = pending === null || pending.size === 0 || !fits;
  }

  private renderControls(): void {
    const account = this.accountScope !== "";
    const configuring = this.pendingTopics !== null;
    const signedIn = this.options.signedIn();
    this.setup.hidden = !configuring;
    this.list.hidden = configuring;
    const filtering = !account || configuring || this.loading || !this.enabled;
    markDisabled(this.searchButton, filtering);
    markDisabled(this.category, filtering);
    markDisabled(this.refresh, configuring || this.loading || !signedIn);
    this.more.hidden = this.shown.nextOffset === null;
    markDisabled(this.more, this.loading);
    this.configure.hidden = !account || configuring;
    this.configure.disabled = this.loading;
    this.followedRow.render({
      topics: this.topics.filter((topic) => this.followed.has(topic.slug)),
      selected: this.category.value,
      disabled: configuring || this.loading || !this.enabled,
      hidden: configuring,
    });
    if (configuring) this.renderChooserLimit();
  }

  /** Appends one card per article, built from text nodes only; answers the cards. */
  private renderArticles(articles: readonly NewsArticle[]): HTMLElement[] {
    const actions: CardActions = {
      isClosing: () => this.options.isClosing(),
      openSource: (article) => void this.openSource(article),
      insert: (article, card) => this.handOver(card, () => this.options.insert(article)),
      adapt: (article, card) => this.handOver(card, () => this.options.adapt(article)),
    };
    const cards = articles.map((article) => newsCard(article, actions));
    this.list.append(...cards);
    return cards;
  }

  private async openSource(article: NewsArticle): Promise<void> {
    try {
      await this.calls.openSource(article.id);
    } catch (error) {
      this.setStatus(errorMessage(error));
    }
  }

  /** Hands an article on; a refusal or failure is shown in its card. */
  private handOver(card: HTMLElement, run: () => boolean): void {
    this.notice.clear();
    let failure = "";
    try {
      if (!run()) failure = T.NO_DESTINATION;
    } catch (error) {
      failure = errorMessage(error);
    }
    if (failure !== "") this.notice.show(card, failure);
  }
}

function input(id: string, placeholder: string): HTMLInputElement {
  const made = make("input");
  made.id = id;
  made.placeholder = placeholder;
  made.autocomplete = "off";
  return made;
}
