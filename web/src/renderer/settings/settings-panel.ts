// The dialog "Profil ve ayarlar": the profile, the maker account section, the AI connections
// and the update section. One action runs at a time with every control of the dialog
// disabled. API keys and passwords stay in their fields only until they are sent, and are
// emptied whenever the dialog closes or the window begins to close.

import type { SettingsView } from "../../model/ai-types";
import { element, errorMessage } from "../app/dom";
import { UpdatePanel } from "../updates/update-panel";
import { AccountSection } from "./settings-account";
import { ConnectionsSection } from "./settings-connections";
import type { SettingsBridge, SettingsHost } from "./settings-host";
import { settingsMarkup } from "./settings-markup";

/** Said once the profile was saved. */
export const PROFILE_SAVED = "Profilin kaydedildi.";
const PROFILE_LABEL = "Profil ve ayarlar";
const CONTROLS = "button, input, select";

/** What the application module gives the dialog. */
export interface SettingsPanelOptions {
  bridge: SettingsBridge;
  isClosing(): boolean;
  /** After a successful sign-in: the application switches to the news section. */
  onAccountConnected?(): void;
  /** After every shown settings view. */
  onChange(view: SettingsView): void;
}

/** The settings dialog; built once and appended to the page. */
export class SettingsPanel {
  /** The dialog, added to the page. */
  readonly dialog: HTMLDialogElement;
  private settings: SettingsView = { version: 1, profile: { displayName: "" }, connections: [] };
  private busy = false;
  private pending: Promise<void> | null = null;
  private pendingError: unknown = null;
  private returnFocus: HTMLElement | null = null;
  private readonly updates: UpdatePanel;
  private readonly profileName: HTMLInputElement;
  private readonly feedback: HTMLElement;
  private readonly account: AccountSection;
  private readonly connections: ConnectionsSection;

  constructor(private readonly options: SettingsPanelOptions) {
    const { bridge } = options;
    this.updates = new UpdatePanel({ bridge, isClosing: () => options.isClosing() });
    const markup = settingsMarkup(this.updates.element, bridge.startCorvellanSignIn !== undefined);
    this.dialog = markup.dialog;
    this.profileName = markup.profileName;
    this.feedback = markup.feedback;
    const host: SettingsHost = {
      bridge,
      isClosing: () => options.isClosing(),
      isBusy: () => this.busy,
      view: () => this.settings,
      run: (action, onError) => this.run(action, onError),
      update: (view) => this.update(view),
      say: (line, text, isError) => this.say(line, text, isError),
      finishConnection: () => this.finishConnection(),
    };
    this.account = new AccountSection(host, markup.account);
    this.connections = new ConnectionsSection(host, markup.connections, this.feedback);
    document.body.append(this.dialog);
    this.wire(markup.closeButton, markup.profileForm);
  }

  /**
   * Reads and shows the settings view, then starts the update section; the section starts
   * also when the view cannot be read, since it does not depend on it.
   */
  async initialize(): Promise<void> {
    try {
      const view = await this.options.bridge.getSettings();
      if (!this.options.isClosing()) this.update(view);
    } finally {
      await this.updates.initialize();
    }
  }

  /** Opens the dialog; nothing while the window closes or when it is open already. */
  open(): void {
    if (this.options.isClosing() || this.dialog.open) return;
    this.returnFocus =
      document.activeElement instanceof HTMLElement ? document.activeElement : null;
    this.say(this.feedback, "");
    this.account.clearFeedback();
    this.connections.closeForm();
    this.dialog.showModal();
    this.account.show();
    this.updates.refresh();
    this.profileName.focus();
  }

  /** Empties the secret fields, lets the running action and a waiting sign-in end. */
  async prepareClose(): Promise<void> {
    this.clearSecrets();
    const pending = this.pending;
    if (pending !== null) {
      await pending;
      if (this.pendingError !== null) throw this.pendingError;
    }
    await this.account.prepareClose();
    await this.updates.prepareClose();
  }

  /** Gives the controls back after a close that did not happen. */
  resumeAfterCloseFailure(): void {
    if (this.busy || this.options.isClosing()) return;
    this.setControls(false);
    if (this.pendingError !== null) this.say(this.feedback, errorMessage(this.pendingError), true);
    this.account.show();
    this.updates.refresh();
  }

  private wire(closeButton: HTMLButtonElement, profileForm: HTMLFormElement): void {
    closeButton.addEventListener("click", () => this.close());
    this.dialog.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      this.close();
    });
    this.dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      this.close();
    });
    profileForm.addEventListener("submit", (event) => {
      event.preventDefault();
      const displayName = this.profileName.value.trim();
      void this.run(async () => {
        this.update(await this.options.bridge.saveProfile({ displayName }));
        this.say(this.feedback, PROFILE_SAVED);
      });
    });
  }

  /** Shows a settings view and passes it on; nothing while the window closes. */
  private update(view: SettingsView): void {
    if (this.options.isClosing()) return;
    this.settings = view;
    this.account.show();
    const name = view.profile.displayName;
    this.profileName.value = name;
    element("profile-label").textContent = name === "" ? PROFILE_LABEL : name;
    this.connections.render();
    this.options.onChange(view);
  }

  private say(line: HTMLElement, text: string, isError = false): void {
    line.textContent = text;
    line.dataset.error = String(isError);
    // The dialog scrolls, and the general line sits below the whole form: a message must
    // not wait out of view. Scrolling leaves the focus where it is.
    if (text !== "" && this.dialog.open) line.scrollIntoView?.({ block: "nearest" });
  }

  /** Runs one action with the dialog's controls disabled; answers when it has ended. */
  private run(
    action: () => Promise<unknown>,
    onError: (error: unknown) => void = (error) =>
      this.say(this.feedback, errorMessage(error), true),
  ): Promise<void> {
    if (this.busy || this.options.isClosing()) return Promise.resolve();
    this.busy = true;
    this.setControls(true);
    this.pendingError = null;
    const work = (async () => {
      try {
        await action();
      } catch (error) {
        this.pendingError = error;
        onError(error);
      }
    })();
    const pending = work.then(() => {
      if (this.pending === pending) this.pending = null;
      this.busy = false;
      if (!this.options.isClosing()) this.setControls(false);
      this.updates.refresh();
    });
    this.pending = pending;
    return pending;
  }

  private setControls(disabled: boolean): void {
    for (const control of this.dialog.querySelectorAll<HTMLButtonElement>(CONTROLS)) {
      control.disabled = disabled;
    }
  }

  private close(): void {
    if (this.busy || this.options.isClosing() || !this.dialog.open) return;
    this.clearSecrets();
    this.dialog.close();
    this.returnFocus?.focus();
  }

  private clearSecrets(): void {
    this.connections.clearSecret();
    this.account.clearSecret();
  }

  /** After a sign-in: closes the dialog once any running action has ended. */
  private async finishConnection(): Promise<void> {
    while (this.pending !== null) await this.pending;
    if (this.options.isClosing()) return;
    this.close();
    this.options.onAccountConnected?.();
  }
}
