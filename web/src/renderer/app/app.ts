// The page's main program: wires the workspace (documents, autosave, file commands), the
// editor (display, guard, attribution, AI and news results) and the panels of the other
// subsystems, maps the native menu to actions and takes the page's part in closing the
// window. Everything runs on the page's single script thread; the `closing` flag is checked
// after every await by the parts it is handed to.

import type Quill from "quill";
import type { AccountSummary } from "../../model/ai-types";
import type { Document, ImportEnvironment } from "../../model/document-codec";
import type { MenuAction } from "../../shell/bridge/checks";
import { bridgeOffers, type DesktopBridge } from "../../shell/desktop-bridge";
import { AIPanel } from "../ai/ai-panel";
import type { AiResults } from "../editor/ai-results";
import { EditorController } from "../editor/editor-controller";
import { editorNewsDestination } from "../editor/news-destination";
import { openStartingWorkspace, type StartingWorkspace } from "../editor/starting-workspace";
import { WorkspaceController } from "../editor/workspace-controller";
import { bloggerPanels } from "../blogger/blogger-registration";
import { helpPanels } from "../help/help-registration";
import { newsPanels } from "../news/news-registration";
import { InstagramCardPanel } from "../outputs/instagram-card";
import { openInstagramCard } from "../outputs/instagram-export";
import { lockControls } from "./control-lock";
import { element } from "./dom";
import { PAGE_ENVIRONMENT } from "./page-environment";
import { SaveStatus, showError, showMessage, wireMessageBar } from "./page-status";
import { PanelRegistry, type PanelHost, type PanelRegistration } from "./panel-registry";
import { SettingsPanel } from "../settings/settings-panel";
import { shortcutLabel } from "./shortcuts";

export { DOCUMENT_LIMIT, MAX_DOCUMENTS, START_FAILED_STATUS } from "../editor/workspace-controller";
export { HISTORY_DELAY } from "../editor/editor-setup";

/** Shown when the native side gave up a close and the page stays open. */
export const CLOSE_ABORTED = "Kapatma veya güncelleme tamamlanamadı. Belgen açık kaldı.";
/** Asked when the latest changes could not be stored during a close. */
export const CLOSE_WITHOUT_STORING =
  "Son değişiklikler bu bilgisayara kaydedilemedi; pencere yine de kapatılsın mı?";

/** What tests and later panels reach of the running application. */
export interface ApplicationHandle extends Pick<
  AiResults,
  | "setSettings"
  | "getTextSnapshot"
  | "isCurrent"
  | "apply"
  | "insertAI"
  | "applyProofread"
  | "insertNews"
> {
  /** Settles when start-up has finished, whether or not it succeeded. */
  readonly initialization: Promise<void>;
  readonly editor: Quill;
  /** The panels of the other subsystems; see `PanelRegistry`. */
  readonly panels: PanelRegistry;
  /** The active document; fails when there is none. */
  activeDocument(): Document;
  /** Stores the workspace as it is now, after every store queued before. */
  flushWorkspace(): Promise<void>;
}

/**
 * The panels of the families the bridge may offer, registered in this order after the
 * settings and AI panels, whose settings view and scope the editor follows. A new panel is
 * one entry here.
 */
export const PANEL_REGISTRATIONS: readonly PanelRegistration[] = [
  helpPanels,
  newsPanels,
  bloggerPanels,
];

/**
 * Starts the page over the published bridge with the workspace `starting` reads (by default
 * read here): once it is read and the store a new workspace needs has been sent, builds the
 * editor and the panels and shows the document. The first store waits for nothing the page
 * builds or draws.
 */
export async function startApplication(
  bridge: DesktopBridge,
  starting: Promise<StartingWorkspace> = openStartingWorkspace(bridge, PAGE_ENVIRONMENT),
): Promise<ApplicationHandle> {
  // A failure is shown by the set-up, which awaits the same promise.
  await starting.catch(() => undefined);
  return setUpApplication(bridge, PAGE_ENVIRONMENT, PANEL_REGISTRATIONS, starting);
}

/**
 * Sets the page up around the published bridge and shows the workspace `starting` reads; by
 * default that read is asked here, before the editor is built.
 */
export function setUpApplication(
  bridge: DesktopBridge,
  environment: ImportEnvironment = PAGE_ENVIRONMENT,
  registrations: readonly PanelRegistration[] = PANEL_REGISTRATIONS,
  starting: Promise<StartingWorkspace> = openStartingWorkspace(bridge, environment),
): ApplicationHandle {
  // A failure is shown once `initialize` awaits it.
  starting.catch(() => undefined);
  addShortcutTooltips();
  let closing = false;
  const panels = new PanelRegistry();
  /** The AI panel, when the bridge offers the AI family; its scope follows every change. */
  let aiPanel: AIPanel | null = null;
  /** The maker account of the last settings view; the news feed follows its changes. */
  let account: AccountSummary | undefined;
  /** Opens the settings panel; a no-op until there is one. */
  let openSettings = () => {};
  const status = new SaveStatus(() => editor.readOnly);
  const editor: EditorController = new EditorController({
    environment,
    status,
    isReady: () => workspace.isReady,
    isClosing: () => closing,
    activeDocument: () => workspace.activeDocument(),
    revision: () => workspace.revision,
    scheduleSave: () => workspace.scheduleSave(),
    renderDocumentList: () => workspace.renderDocumentList(),
    isBusy: () => panels.isBusy(),
    showEditorSection: () => panels.selectSection("tellora"),
    windowNames: (name) => panels.windowNames(name),
    lookup: (request) => panels.lookup(request),
    regenerate: (request, apply) => panels.regenerate(request, apply),
    scopeChanged: () => aiPanel?.refreshScope(),
    languageChanged: () => panels.languageChanged(),
  });
  const workspace: WorkspaceController = new WorkspaceController({
    bridge,
    environment,
    status,
    isClosing: () => closing,
    display: () => {
      editor.display();
      panels.documentShown();
    },
    changed: () => editor.outputView.refresh(),
    focusEditor: () => editor.editor.focus(),
    focusText: () => editor.focusText(),
  });
  // The settings, AI, news, help, reference, Blogger and Instagram panels register here.
  const canOpenPanel = () => workspace.isReady && !closing;
  const textLanguage = () =>
    workspace.isReady ? (workspace.activeDocument().language ?? "auto") : "auto";
  panels.register({ offers: { newsDestination: editorNewsDestination(editor.results) } });
  if (bridgeOffers(bridge, "ai")) {
    const settings = new SettingsPanel({
      bridge,
      isClosing: () => closing,
      onAccountConnected: () => panels.selectSection("gazetto"),
      onChange: (view) => {
        editor.results.setSettings(view);
        ai.setSettings(view);
        const before = account;
        account = view.account === undefined ? undefined : { ...view.account };
        if (before?.email !== account?.email || before?.expiresAt !== account?.expiresAt) {
          panels.accountChanged();
        }
      },
    });
    openSettings = () => {
      if (canOpenPanel()) settings.open();
    };
    panels.register({
      menuActions: { updates: openSettings },
      initialize: () => settings.initialize(),
      prepareClose: () => settings.prepareClose(),
      resumeAfterCloseFailure: () => settings.resumeAfterCloseFailure(),
    });
    element("profile-toggle").addEventListener("click", openSettings);
    const ai: AIPanel = new AIPanel({
      bridge,
      isClosing: () => closing,
      getLanguage: textLanguage,
      getSnapshot: (whole, operation) => editor.results.getTextSnapshot(whole, operation),
      isCurrent: (snapshot) => editor.results.isCurrent(snapshot),
      openSettings,
      // Read at every use: the panel offering the news search registers after this one.
      get findNews() {
        return panels.capability("newsSearch");
      },
      apply: (snapshot, result, request, article) =>
        editor.results.apply(snapshot, result, request, article),
      undoSteps: () => editor.editor.history.stack.undo,
    });
    aiPanel = ai;
    panels.register({
      offers: { termTranslation: ai, newsSupport: ai },
      isBusy: () => ai.isBusy(),
      regenerate: (request, apply) => {
        ai.toggle(true);
        ai.regenerate(request, apply);
      },
      prepareClose: () => ai.prepareClose(),
      // Comes after the editor is given back, so the scope reads the live text again.
      resumeAfterCloseFailure: () => ai.resumeAfterCloseFailure(),
    });
    element("ai-toggle").addEventListener("click", () => {
      if (canOpenPanel() && !editor.readOnly) ai.toggle();
    });
  }

  const host: PanelHost = {
    isClosing: () => closing || !workspace.isReady,
    focusEditor: () => editor.editor.focus(),
    focusText: () => editor.focusText(),
    textLanguage,
    activeDocument: () => workspace.activeDocument(),
    openSettings: () => openSettings(),
    account: () => account,
    updateTitles: () => editor.updateTitles(),
    refreshOutput: () => editor.outputView.refresh(),
    flushWorkspace: () => workspace.flushWorkspace(),
  };
  for (const registration of registrations) {
    if (bridgeOffers(bridge, registration.family)) registration.register(bridge, panels, host);
  }

  if (bridgeOffers(bridge, "outputs")) {
    const card = new InstagramCardPanel((bytes, title) => bridge.saveInstagramImage(bytes, title));
    const host = {
      flushWorkspace: () => workspace.flushForOutput(),
      activeDocument: () => workspace.activeDocument(),
      selection: () => editor.selection(),
    };
    panels.register({
      exportActions: { "instagram-image": () => openInstagramCard(card, host) },
      prepareClose: () => card.prepareClose(),
      resumeAfterCloseFailure: () => card.resumeAfterCloseFailure(),
    });
    element("instagram-image-export-option").hidden = false;
  }

  editor.wire();
  workspace.wire((value) => panels.exportAction(value));
  wireMessageBar();
  // The AI button keeps the editor's selection.
  element("ai-toggle").addEventListener("mousedown", (event) => event.preventDefault());
  bridge.onMenuAction((action) => onMenuAction(action));

  function onMenuAction(action: MenuAction): void {
    const answered = panels.menuAction(action);
    // A panel's answer is dropped as a menu command is: while a save or export runs.
    if (answered !== undefined) return workspace.canRunCommand ? answered() : undefined;
    // Without the settings panel there is no update section to open.
    if (action === "updates") return;
    panels.selectSection("tellora");
    const command =
      action === "find" ? async () => editor.findBar.open() : workspace.menuCommand(action);
    if (command !== undefined) void workspace.runCommand(command);
  }

  // Closing ---------------------------------------------------------------------------

  /**
   * The close attempt that holds the page, until it is given back; null outside a close. An
   * attempt given up meanwhile (aborted, or followed by a newer one) no longer owns the page.
   */
  let currentClose: { restore: () => void } | null = null;

  bridge.onBeforeClose(() => prepareClose());
  bridge.onCloseAborted(() => {
    const attempt = currentClose;
    currentClose = null;
    attempt?.restore();
    showMessage(CLOSE_ABORTED);
  });

  /**
   * The page's part of a close: stop everything, let the panels finish and store every
   * revision. A failure gives the page back and fails, so that the bridge answers
   * close_failed. When only the store fails, the user may close anyway: a store that
   * refuses every write would otherwise keep the window open for good.
   */
  async function prepareClose(): Promise<void> {
    // A newer close while an older one still holds the page keeps the older restore: the
    // controls are all disabled by now, and their states from before are what it remembers.
    const attempt = { restore: currentClose?.restore ?? lockPage() };
    currentClose = attempt;
    try {
      await panels.prepareClose();
    } catch (error) {
      abandonClose(attempt, error);
    }
    try {
      await workspace.saver.flushAll();
    } catch (error) {
      if (currentClose === attempt && window.confirm(CLOSE_WITHOUT_STORING)) return;
      abandonClose(attempt, error);
    }
  }

  /** Stops everything for a close; answers the step that gives the page back. */
  function lockPage(): () => void {
    // Before `closing`, which refuses every change to the text.
    editor.takeTypedText();
    closing = true;
    editor.lock();
    const restoreControls = lockControls();
    return () => {
      closing = false;
      editor.unlock();
      restoreControls();
      panels.resumeAfterCloseFailure();
      editor.updateHistoryButtons();
    };
  }

  /** Fails the attempt; only the attempt that still holds the page gives it back. */
  function abandonClose(attempt: { restore: () => void }, error: unknown): never {
    if (currentClose === attempt) {
      currentClose = null;
      attempt.restore();
      showError(error);
    }
    throw error;
  }

  // The panels start only over a workspace that was loaded and shown.
  const initialization = workspace
    .initialize(starting, () => panels.selectSection("gazetto"))
    .then(() => (workspace.isReady ? panels.initialize(showError) : undefined));

  const results = editor.results;
  return {
    initialization,
    editor: editor.editor,
    panels,
    activeDocument: () => workspace.activeDocument(),
    flushWorkspace: () => workspace.flushWorkspace(),
    setSettings: (settings) => results.setSettings(settings),
    getTextSnapshot: (whole, operation) => results.getTextSnapshot(whole, operation),
    isCurrent: (snapshot) => results.isCurrent(snapshot),
    apply: (snapshot, result, request, article) =>
      results.apply(snapshot, result, request, article),
    insertAI: (insertion, result, request, credits, article) =>
      results.insertAI(insertion, result, request, credits, article),
    applyProofread: (snapshot, result, request) =>
      results.applyProofread(snapshot, result, request),
    insertNews: (article) => results.insertNews(article),
  };
}

function addShortcutTooltips(): void {
  for (const item of document.querySelectorAll<HTMLElement>("[data-shortcut]")) {
    item.title = `${item.title} · ${shortcutLabel(item.dataset.shortcut ?? "")}`;
  }
}
