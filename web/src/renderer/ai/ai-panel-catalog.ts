// The AI panel's model catalogues: one loaded per connection and kept until the settings
// change, the mode and model the user chose on each, and the mode and model selects that
// show them. A load that a newer load, a connection change or a close overtook is dropped
// by its sequence number.

import type { ConnectionSummary, ModelCatalog } from "../../model/ai-types";
import type { DesktopBridge } from "../../shell/desktop-bridge";
import { errorMessage, option } from "../app/dom";
import { setInfoTip } from "../app/markup";
import * as T from "./ai-panel-texts";
import type { AIPanelElements } from "./ai-panel-view";

/** What the catalogues take from the panel. */
export interface CatalogHost {
  bridge: Pick<DesktopBridge, "getModels">;
  isClosing(): boolean;
  /** The connection shown, or null without one. */
  connectionId(): string | null;
  /** True while a request runs; a load is then started only for that request. */
  isGenerating(): boolean;
  feedback(message: string, isError?: boolean): void;
  /** The catalogue or the chosen mode changed: the panel's controls follow. */
  changed(): void;
}

interface Selection {
  modeId?: string;
  modelId?: string;
}

/** The catalogues of one AI panel and its mode and model selects. */
export class ModelCatalogs {
  /** The catalogue of the connection shown; null while none is loaded. */
  catalog: ModelCatalog | null = null;
  /** True while a load for the connection shown runs. */
  loading = false;
  private load: Promise<void> | null = null;
  private readonly catalogs = new Map<string, ModelCatalog>();
  private readonly selections = new Map<string, Selection>();
  private sequence = 0;

  constructor(
    private readonly e: AIPanelElements,
    private readonly host: CatalogHost,
  ) {}

  /**
   * Drops every catalogue for a new settings view, and the choices on each connection that
   * is gone or whose provider, address or key changed.
   */
  reset(before: readonly ConnectionSummary[], after: readonly ConnectionSummary[]): void {
    const changed = (id: string) => {
      const old = before.find((entry) => entry.id === id);
      const now = after.find((entry) => entry.id === id);
      return (
        old === undefined ||
        now === undefined ||
        old.provider !== now.provider ||
        old.baseUrl !== now.baseUrl ||
        old.hasKey !== now.hasKey
      );
    };
    this.rememberSelection();
    for (const id of [...this.selections.keys()]) if (changed(id)) this.selections.delete(id);
    this.catalogs.clear();
    this.stop();
    this.catalog = null;
  }

  /** Drops the load in flight; its own end no longer counts, so its state is cleared here. */
  stop(): void {
    this.sequence++;
    this.loading = false;
    this.load = null;
  }

  /** Shows the catalogue kept for the connection now shown, if any. */
  showConnection(): void {
    const id = this.host.connectionId();
    this.stop();
    this.catalog = (id && this.catalogs.get(id)) || null;
  }

  /** Loads the shown connection's catalogue; a load already running is answered instead. */
  loadModels(duringRequest = false): Promise<void> {
    const id = this.host.connectionId();
    if (this.host.isClosing() || id === null) return Promise.resolve();
    if (this.loading && this.load !== null) return this.load;
    if (this.host.isGenerating() && !duringRequest) return Promise.resolve();
    this.rememberSelection();
    this.catalogs.delete(id);
    const sequence = ++this.sequence;
    this.loading = true;
    this.catalog = null;
    this.host.feedback("");
    this.render();
    const current = () => !this.host.isClosing() && sequence === this.sequence;
    const load = (async () => {
      try {
        const answer = await this.host.bridge.getModels(id);
        if (!current() || this.host.connectionId() !== id) return;
        if (answer.connectionId !== id) throw new Error(T.CATALOG_MISMATCH);
        this.catalog = answer;
        this.catalogs.set(id, answer);
        if (answer.models.length === 0) this.host.feedback(T.NO_MODELS);
      } catch (error) {
        if (current()) this.host.feedback(errorMessage(error), true);
      } finally {
        if (current()) {
          this.loading = false;
          this.load = null;
          this.render();
        }
      }
    })();
    this.load = load;
    return load;
  }

  /** Keeps the shown mode and model as the connection's choice, while its catalogue is shown. */
  rememberSelection(): void {
    const id = this.host.connectionId();
    if (id === null || this.catalog?.connectionId !== id) return;
    const selection: Selection = {};
    if (this.e.mode.value !== "") selection.modeId = this.e.mode.value;
    if (this.e.model.value !== "") selection.modelId = this.e.model.value;
    this.selections.set(id, selection);
  }

  /** Fills the mode and model selects from the catalogue, with the remembered choice. */
  render(): void {
    if (this.host.isClosing()) return;
    const e = this.e;
    const catalog = this.catalog;
    e.catalogFields.hidden = catalog === null;
    if (catalog === null) {
      e.mode.replaceChildren();
      e.model.replaceChildren();
    } else {
      const id = catalog.connectionId;
      const remembered = this.selections.get(id);
      e.mode.replaceChildren(...catalog.modes.map((mode) => option(mode.id, mode.name)));
      const wantedMode =
        remembered?.modeId ??
        (catalog.modes.some((mode) => mode.id === "router") ? "router" : catalog.modes[0]!.id);
      e.mode.value = catalog.modes.some((mode) => mode.id === wantedMode) ? wantedMode : "";
      const wantedModel =
        remembered?.modelId ?? catalog.models.find((model) => model.available)?.id;
      // One fragment, the wanted option marked as it is made: a catalogue may hold 10,000
      // models, and setting the select's value afterwards searches them all again.
      const models = document.createDocumentFragment();
      let found = false;
      for (const model of catalog.models) {
        const label = `${model.name} · ${model.id}${model.available ? "" : " · Kullanılamıyor"}`;
        const item = option(model.id, label, !model.available);
        if (model.id === wantedModel) item.selected = found = true;
        models.append(item);
      }
      e.model.replaceChildren(models);
      // Otherwise the select would fall back to its first enabled option.
      if (!found) e.model.selectedIndex = -1;
      if (remembered === undefined) this.rememberSelection();
    }
    this.renderMode();
  }

  /** Shows the chosen mode's description and whether a model is chosen for it. */
  renderMode(): void {
    if (this.host.isClosing()) return;
    const e = this.e;
    const mode = this.catalog?.modes.find((entry) => entry.id === e.mode.value);
    setInfoTip(e.modeDescription, mode?.description ?? "");
    const router = e.mode.value === "router";
    e.modelField.hidden = router;
    e.routerNote.hidden = !router;
    this.renderRuntimeNote();
    this.host.changed();
  }

  /** The note on the local runtime that serves the chosen model, if any. */
  renderRuntimeNote(): void {
    const runtime = this.catalog?.localRuntime;
    setInfoTip(
      this.e.runtimeNote,
      runtime === undefined ? "" : T.localRuntimeNote(runtime, this.e.model.value),
    );
  }

  /** True when the mode can run: for the router any available model, else the chosen one. */
  hasUsableModel(mode: string): boolean {
    const models = this.catalog?.models ?? [];
    if (mode === "router") return models.some((model) => model.available);
    const chosen = this.e.model.value;
    return models.some((model) => model.id === chosen && model.available);
  }
}
