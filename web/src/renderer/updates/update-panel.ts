// The update section of the settings dialog: the running version, the update state's message,
// the automatic-update box and the check and install buttons. Its own actions run one at a
// time; native events and answers may interleave, and whichever arrives last sets the state.
// While the window closes it neither acts nor redraws, so that the controls the page disabled
// for the close stay disabled.

import type { UpdateState } from "../../shell/bridge/update-checks";
import type { DesktopBridge } from "../../shell/desktop-bridge";
import { make } from "../app/markup";

/** Shown while no state has arrived. */
export const UPDATE_LOADING = "Güncelleme durumu yükleniyor…";
/** Shown after any failed update call. */
export const UPDATE_FAILED =
  "Güncelleme işlemi tamamlanamadı. Belgen açık kaldı; yeniden deneyebilirsin.";

/** The bridge calls the section uses. */
export type UpdateBridge = Pick<
  DesktopBridge,
  "getUpdateState" | "checkForUpdates" | "setAutomaticUpdates" | "installUpdate" | "onUpdateState"
>;

/** What the settings dialog gives the section. */
export interface UpdatePanelOptions {
  bridge: UpdateBridge;
  isClosing(): boolean;
}

export class UpdatePanel {
  /** The section, to be placed in the settings dialog. */
  readonly element: HTMLElement;
  private state: UpdateState | null = null;
  private busy = false;
  private pending: Promise<void> | null = null;
  private readonly version: HTMLElement;
  private readonly automatic: HTMLInputElement;
  private readonly status: HTMLElement;
  private readonly check: HTMLButtonElement;
  private readonly install: HTMLButtonElement;

  constructor(private readonly options: UpdatePanelOptions) {
    this.version = make("span", { id: "update-version", class: "update-version" }, "…");
    this.automatic = make("input", { id: "update-automatic", type: "checkbox", checked: true });
    this.status = make(
      "p",
      { id: "update-status", class: "field-help", role: "status", "aria-live": "polite" },
      UPDATE_LOADING,
    );
    this.check = make(
      "button",
      { id: "update-check", type: "button", class: "small-button", disabled: true },
      "Güncellemeleri denetle",
    );
    this.install = make(
      "button",
      { id: "update-install", type: "button", class: "small-button", hidden: true, disabled: true },
      "Kaydet ve yeniden başlat",
    );
    this.element = make(
      "section",
      { class: "settings-section update-section", "aria-labelledby": "updates-heading" },
      make(
        "div",
        { class: "section-heading" },
        make("h2", { id: "updates-heading" }, "Tellora güncellemeleri"),
        this.version,
      ),
      make(
        "label",
        { class: "update-preference" },
        this.automatic,
        make("span", {}, "Güncellemeleri otomatik denetle ve indir"),
      ),
      this.status,
      make("div", { class: "update-actions" }, this.check, this.install),
    );
    // A close does not wait for a check: it ends the check's download, only held in memory.
    this.check.addEventListener(
      "click",
      () => void this.run(() => options.bridge.checkForUpdates(), false),
    );
    this.install.addEventListener("click", () => void this.run(() => this.installUpdate()));
    this.automatic.addEventListener("change", () => {
      const enabled = this.automatic.checked;
      void this.run(() => options.bridge.setAutomaticUpdates(enabled));
    });
    options.bridge.onUpdateState((state) => {
      this.state = state;
      this.refresh();
    });
    this.refresh();
  }

  /** Reads the state once; the settings dialog calls it at the end of its own start. */
  initialize(): Promise<void> {
    return this.run(() => this.options.bridge.getUpdateState());
  }

  /** Redraws the section from the state; nothing while the window closes. */
  refresh(): void {
    if (this.options.isClosing()) return;
    const state = this.state;
    this.version.textContent = state === null ? "…" : `v${state.version}`;
    this.status.textContent = state === null ? UPDATE_LOADING : state.message;
    this.automatic.checked = state === null ? true : state.automatic;
    this.automatic.disabled =
      this.busy ||
      state === null ||
      state.status === "unconfigured" ||
      state.status === "unsupported";
    this.check.disabled = this.busy || state?.canCheck !== true;
    const canInstall = state?.canInstall === true;
    this.install.hidden = !canInstall;
    this.install.disabled = this.busy || !canInstall;
  }

  /** Waits for the running action but a check, so that an install request has answered. */
  async prepareClose(): Promise<void> {
    await this.pending;
  }

  private async installUpdate(): Promise<null> {
    await this.options.bridge.installUpdate();
    return null;
  }

  /** Runs one action; `closeWaits` says whether a close waits for its end. */
  private run(action: () => Promise<UpdateState | null>, closeWaits = true): Promise<void> {
    if (this.busy || this.options.isClosing()) return Promise.resolve();
    this.busy = true;
    this.refresh();
    const work = (async () => {
      try {
        const state = await action();
        if (state !== null) this.state = state;
        this.refresh();
      } catch {
        if (!this.options.isClosing()) this.status.textContent = UPDATE_FAILED;
      }
    })();
    const pending = work.then(() => {
      if (this.pending === pending) this.pending = null;
      this.busy = false;
      // The redraw re-enables the controls; a failure text stays visible all the same.
      const shown = this.status.textContent;
      this.refresh();
      this.status.textContent = shown;
    });
    this.pending = closeWaits ? pending : null;
    return pending;
  }
}
