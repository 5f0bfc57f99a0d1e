// Builds the news panel and the window's sections over a bridge that offers the news family
// and registers them with the coordinator: the tabs, the AI panel's news search, an
// article's insertion and adaptation at the remembered place, and a change of account.

import { rememberNewsSource } from "../../model/news-provenance";
import { isTextLanguage } from "../../model/languages";
import { supportSearch } from "../../model/support-context";
import type { NewsArticle } from "../../shell/bridge/news-checks";
import type { NewsCalls } from "../../shell/bridge/news";
import { element } from "../app/dom";
import { DesktopSections } from "../app/desktop-sections";
import type { PanelHost, PanelRegistration, PanelRegistry } from "../app/panel-registry";
import type { TextSnapshot } from "../editor/ai-insertion";
import { NewsPanel } from "./news-panel";

/** The news family's entry in the coordinator's list. */
export const newsPanels: PanelRegistration = {
  family: "news",
  register: (bridge, panels, host) => void registerNewsPanels(bridge.news, panels, host),
};

/** Builds the news panel and the sections and registers them; answers both for tests. */
export function registerNewsPanels(
  calls: NewsCalls,
  panels: PanelRegistry,
  host: PanelHost,
  storage?: () => Storage,
): { news: NewsPanel; sections: DesktopSections } {
  const destination = () => panels.capability("newsDestination");
  /** The remembered place while it still stands and no panel is busy. */
  const place = (): TextSnapshot | null => {
    if (panels.isBusy()) return null;
    return destination()?.current() ?? null;
  };
  /**
   * The article must be citable in the document before anything is handed on: a refused
   * source would otherwise refuse the change after the gateway charged for it.
   */
  const checkCitation = (article: NewsArticle) => {
    rememberNewsSource(host.activeDocument(), article);
  };
  const news = new NewsPanel(element("gazetto"), calls, {
    openSettings: () => host.openSettings(),
    isClosing: () => host.isClosing(),
    signedIn: () => {
      const account = host.account();
      return account !== undefined && account.expiresAt * 1000 > Date.now();
    },
    insert: (article) => {
      if (place() === null) return false;
      checkCitation(article);
      return destination()?.insert(article) ?? false;
    },
    adapt: (article) => {
      const at = place();
      if (at === null) return false;
      checkCitation(article);
      panels.selectSection("tellora");
      return panels.capability("newsSupport")?.useNewsArticle(article, at) ?? false;
    },
    ...(storage === undefined ? {} : { storage }),
  });
  const sections = new DesktopSections({
    isClosing: () => host.isClosing(),
    rememberDestination: () => destination()?.remember(),
    openNews: (search) => news.open(search),
    updateTitles: () => host.updateTitles(),
    refreshOutput: () => host.refreshOutput(),
    focusText: () => host.focusText(),
  });
  panels.register({
    section: sections,
    accountChanged: () => news.invalidateAccount(),
    resumeAfterCloseFailure: () => news.resumeAfterCloseFailure(),
    offers: {
      newsSearch: (snapshot) => {
        if (host.isClosing()) return;
        destination()?.remember(snapshot);
        const language = host.textLanguage();
        const search = supportSearch(
          snapshot.context ?? snapshot.text,
          isTextLanguage(language) ? language : "auto",
        );
        panels.selectSection("gazetto", search);
      },
    },
  });
  return { news, sections };
}
