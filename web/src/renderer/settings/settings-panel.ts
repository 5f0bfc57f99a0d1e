// The dialog "Profil ve ayarlar": the profile, the maker account (web sign-in by a code
// confirmed in the browser, or e-mail and password), the AI connections and the update
// section. One action runs at a time with every control of the dialog disabled; a web
// sign-in's polls run outside actions and stop once their attempt number moved. API keys and
// passwords stay in their fields only until they are sent, and are emptied whenever the
// dialog closes or the window begins to close.

import {
  CORVELLAN_ACCOUNT_CONNECTION,
  provider,
  PROVIDERS,
  type ConnectionDraft,
  type ConnectionSummary,
  type ProviderId,
  type SettingsView,
} from "../../model/ai-types";
import type { DesktopBridge } from "../../shell/desktop-bridge";
import { element, errorMessage, option } from "../app/dom";
import { make } from "../app/markup";
import { UpdatePanel, type UpdateBridge } from "../updates/update-panel";

export const PROFILE_SAVED = "Profilin kaydedildi.";
export const CONNECTION_SAVED =
  "Bağlantı kaydedildi. AI sekmesinden model listesini yükleyebilirsin.";
export const CONNECTION_REMOVED = "Bağlantı kaldırıldı.";
export const SIGNING_IN = "Giriş yapılıyor…";
export const ACCOUNT_CONNECTED = "Corvellan hesabın AI bağlantılarına eklendi.";
export const CODE_EXPIRED = "Giriş kodunun süresi doldu. Yeniden giriş yapabilirsin.";
export const SIGNED_OUT = "Bu cihazdaki Corvellan oturumu kapatıldı.";
export const NO_ACCOUNT_STATUS = "AI ve Gazetto için Corvellan hesabını bu cihaza bağla.";
export const EXPIRED_STATUS = "Bu cihazdaki oturumun süresi doldu. Yeniden giriş yap.";
export const NO_CONNECTIONS =
  "Gateway’ini veya kendi API hesabını bağla. Henüz bir bağlantı eklenmedi.";
const KEY_HELP =
  "Anahtar işletim sistemi şifrelemesiyle yerelde saklanır ve bu ekrana geri gönderilmez.";
const STORED_KEY_HELP = "Kayıtlı anahtar geri okunmaz. Boş bırakırsan mevcut anahtar korunur.";
const KEY_PLACEHOLDER = "Anahtarını buraya yapıştır";
const STORED_KEY_PLACEHOLDER = "Değiştirmek için yeni anahtar gir";
const PROFILE_LABEL = "Profil ve ayarlar";
const CONTROLS = "button, input, select";

/** The bridge calls the dialog uses; the two sign-in starts may be missing. */
export type SettingsBridge = UpdateBridge &
  Pick<
    DesktopBridge,
    | "getSettings"
    | "saveProfile"
    | "saveConnection"
    | "removeConnection"
    | "pollCorvellanSignIn"
    | "cancelCorvellanSignIn"
    | "signOutCorvellan"
    | "openKredoPricing"
  > &
  Partial<Pick<DesktopBridge, "startCorvellanSignIn" | "signInCorvellanWithPassword">>;

/** What the application module gives the dialog. */
export interface SettingsPanelOptions {
  bridge: SettingsBridge;
  isClosing(): boolean;
  /** After a successful sign-in: the application switches to the news section. */
  onAccountConnected?(): void;
  /** After every shown settings view. */
  onChange(view: SettingsView): void;
}

type Field = HTMLInputElement;

export class SettingsPanel {
  /** The dialog, added to the page. */
  readonly dialog: HTMLDialogElement;
  private settings: SettingsView = { version: 1, profile: { displayName: "" }, connections: [] };
  private editId: string | null = null;
  private editHasKey = false;
  private busy = false;
  private pending: Promise<void> | null = null;
  private pendingError: unknown = null;
  private signInTimer: ReturnType<typeof setTimeout> | null = null;
  private signInAttempt = 0;
  private returnFocus: HTMLElement | null = null;
  private readonly updates: UpdatePanel;
  private readonly profileName: Field;
  private readonly accountSection: HTMLElement;
  private readonly accountStatus: HTMLElement;
  private readonly passwordForm: HTMLFormElement;
  private readonly email: Field;
  private readonly password: Field;
  private readonly signIn: HTMLButtonElement;
  private readonly signInCancel: HTMLButtonElement;
  private readonly signOut: HTMLButtonElement;
  private readonly accountFeedback: HTMLElement;
  private readonly connectionList: HTMLElement;
  private readonly connectionForm: HTMLFormElement;
  private readonly formHeading: HTMLElement;
  private readonly providerSelect: HTMLSelectElement;
  private readonly connectionName: Field;
  private readonly connectionUrl: Field;
  private readonly connectionKey: Field;
  private readonly keyHelp: HTMLElement;
  private readonly deleteButton: HTMLButtonElement;
  private readonly feedback: HTMLElement;

  constructor(private readonly options: SettingsPanelOptions) {
    const { bridge } = options;
    this.updates = new UpdatePanel({ bridge, isClosing: () => options.isClosing() });
    const button = (id: string, text: string, extra: Record<string, string | boolean> = {}) =>
      make("button", { id, type: "button", ...extra }, text);
    const line = (id: string, extra: Record<string, string> = {}) =>
      make("p", { id, role: "status", "aria-live": "polite", ...extra });
    const labelled = (text: string, field: HTMLElement) =>
      make("label", { class: "settings-field" }, make("span", {}, text), field);

    this.profileName = make("input", {
      id: "profile-name",
      type: "text",
      maxlength: 80,
      placeholder: "Sana nasıl seslenelim?",
      autocomplete: "nickname",
    });
    const profileForm = make(
      "form",
      { id: "profile-form", class: "settings-form profile-form" },
      labelled("Görünen ad", this.profileName),
      make("button", { type: "submit", class: "small-button" }, "Kaydet"),
    );

    this.accountStatus = line("corvellan-account-status", { class: "account-status" });
    this.email = make("input", {
      id: "corvellan-email",
      type: "text",
      inputmode: "email",
      maxlength: 254,
      autocomplete: "username",
      autocapitalize: "none",
      spellcheck: "false",
      required: true,
    });
    this.password = make("input", {
      id: "corvellan-password",
      type: "password",
      maxlength: 1024,
      autocomplete: "current-password",
      required: true,
    });
    this.passwordForm = make(
      "form",
      { id: "corvellan-password-form", class: "settings-form", hidden: true },
      labelled("E-posta", this.email),
      labelled("Parola", this.password),
      make("button", { type: "submit", class: "small-button" }, "Giriş yap"),
    );
    this.signIn = button("corvellan-sign-in", "Tarayıcıdan hesabı bağla ↗", {
      class: "small-button",
    });
    this.signInCancel = button("corvellan-sign-in-cancel", "Girişi iptal et", {
      class: "small-button",
      hidden: true,
    });
    this.signOut = button("corvellan-sign-out", "Oturumu kapat", {
      class: "small-button",
      hidden: true,
    });
    const kredo = button("corvellan-kredo", "Kredo’i web’de al ↗", { class: "text-button" });
    this.accountFeedback = line("corvellan-account-feedback", {
      class: "settings-feedback",
      "data-error": "false",
    });
    this.accountSection = make(
      "section",
      {
        id: "corvellan-account",
        class: "settings-section",
        "aria-labelledby": "corvellan-account-heading",
        hidden: bridge.startCorvellanSignIn === undefined,
      },
      make("h2", { id: "corvellan-account-heading" }, "Corvellan hesabı"),
      this.accountStatus,
      this.passwordForm,
      make(
        "div",
        { class: "account-actions" },
        this.signIn,
        this.signInCancel,
        this.signOut,
        kredo,
      ),
      this.accountFeedback,
    );

    this.connectionList = make("div", { id: "connection-list", class: "connection-list" });
    this.formHeading = make("h3", { id: "connection-form-heading" }, "Yeni bağlantı");
    this.providerSelect = make("select", { id: "connection-provider" });
    for (const entry of PROVIDERS) this.providerSelect.append(option(entry.id, entry.name));
    this.connectionName = make("input", {
      id: "connection-name",
      type: "text",
      maxlength: 80,
      placeholder: "Örn. Kişisel Gateway",
      required: true,
    });
    this.connectionUrl = make("input", {
      id: "connection-url",
      type: "url",
      placeholder: "https://…/v1",
      autocomplete: "off",
      required: true,
    });
    this.connectionKey = make("input", {
      id: "connection-key",
      type: "password",
      maxlength: 8192,
      autocomplete: "off",
      spellcheck: "false",
      placeholder: KEY_PLACEHOLDER,
    });
    this.keyHelp = make("p", { id: "connection-key-help", class: "field-help" }, KEY_HELP);
    this.deleteButton = button("connection-delete", "Bağlantıyı kaldır", {
      class: "text-button danger",
      hidden: true,
    });
    this.connectionForm = make(
      "form",
      { id: "connection-form", class: "settings-form connection-form", hidden: true },
      make(
        "div",
        { class: "section-heading" },
        this.formHeading,
        button("connection-form-cancel", "Vazgeç", { class: "text-button" }),
      ),
      labelled("Sağlayıcı", this.providerSelect),
      labelled("Bağlantı adı", this.connectionName),
      labelled("API adresi", this.connectionUrl),
      labelled("API anahtarı", this.connectionKey),
      this.keyHelp,
      make(
        "div",
        { class: "form-actions" },
        this.deleteButton,
        make("button", { id: "connection-submit", type: "submit" }, "Bağlantıyı kaydet"),
      ),
    );

    this.feedback = line("settings-feedback", {
      class: "settings-feedback",
      "data-error": "false",
    });
    this.dialog = make(
      "dialog",
      { id: "settings-dialog", class: "settings-dialog", "aria-labelledby": "settings-heading" },
      make(
        "header",
        { class: "settings-header" },
        make("p", { class: "settings-eyebrow" }, "SANA AİT BİR ALAN"),
        make("h1", { id: "settings-heading" }, "Profil ve ayarlar"),
        button("settings-close", "×", { "aria-label": "Ayarları kapat", class: "icon-button" }),
      ),
      make(
        "section",
        { class: "settings-section", "aria-labelledby": "profile-heading" },
        make(
          "div",
          { class: "section-heading" },
          make("h2", { id: "profile-heading" }, "Profilin"),
          make("span", { class: "section-note" }, "Bu cihazda"),
        ),
        profileForm,
        make(
          "p",
          { class: "field-help" },
          "Profilin ve belgelerin bu bilgisayarda kalır. AI kullanırken seçtiğin metin, seçtiğin API’ye gönderilir.",
        ),
      ),
      this.accountSection,
      make(
        "section",
        { class: "settings-section", "aria-labelledby": "connections-heading" },
        make(
          "div",
          { class: "section-heading" },
          make("h2", { id: "connections-heading" }, "AI bağlantıları"),
          make(
            "button",
            { id: "connection-new", type: "button", class: "small-button" },
            make("span", { class: "fullwidth-plus" }, "＋"),
            " Bağlantı ekle",
          ),
        ),
        this.connectionList,
        this.connectionForm,
      ),
      this.updates.element,
      this.feedback,
      make("footer", { class: "settings-footer" }, "Tellora · Yerel çalışma alanın"),
    );
    document.body.append(this.dialog);
    this.wire();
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
    this.say(this.accountFeedback, "");
    this.closeForm();
    this.dialog.showModal();
    this.showAccount();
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
    if (this.signInTimer !== null) {
      this.signInAttempt++;
      this.clearSignInTimer();
      await this.options.bridge.cancelCorvellanSignIn();
    }
    await this.updates.prepareClose();
  }

  /** Gives the controls back after a close that did not happen. */
  resumeAfterCloseFailure(): void {
    if (this.busy || this.options.isClosing()) return;
    this.setControls(false);
    if (this.pendingError !== null) this.say(this.feedback, errorMessage(this.pendingError), true);
    this.showAccount();
    this.updates.refresh();
  }

  private wire(): void {
    const { bridge } = this.options;
    const on = (id: string, handler: () => void) =>
      this.dialog.querySelector(`#${id}`)!.addEventListener("click", handler);
    on("settings-close", () => this.close());
    this.dialog.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      this.close();
    });
    this.dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      this.close();
    });
    this.dialog.querySelector("#profile-form")!.addEventListener("submit", (event) => {
      event.preventDefault();
      const displayName = this.profileName.value.trim();
      void this.run(async () => {
        this.update(await bridge.saveProfile({ displayName }));
        this.say(this.feedback, PROFILE_SAVED);
      });
    });
    on("connection-new", () => this.openForm(null));
    on("connection-form-cancel", () => this.closeForm());
    this.providerSelect.addEventListener("change", () => this.onProviderChange());
    this.connectionForm.addEventListener("submit", (event) => {
      event.preventDefault();
      this.submitConnection();
    });
    this.deleteButton.addEventListener("click", () => {
      const id = this.editId;
      if (id === null) return;
      void this.run(async () => {
        this.update(await bridge.removeConnection(id));
        this.closeForm();
        this.say(this.feedback, CONNECTION_REMOVED);
      });
    });
    this.passwordForm.addEventListener("submit", (event) => {
      event.preventDefault();
      void this.signInWithPassword();
    });
    this.signIn.addEventListener("click", () => this.startWebSignIn());
    this.signInCancel.addEventListener("click", () => this.cancelWebSignIn());
    this.signOut.addEventListener("click", () => {
      void this.run(async () => {
        this.update(await bridge.signOutCorvellan());
        this.say(this.accountFeedback, SIGNED_OUT);
      }, this.accountError);
    });
    on("corvellan-kredo", () => void this.run(() => bridge.openKredoPricing(), this.accountError));
  }

  // Showing -------------------------------------------------------------------------

  /** Shows a settings view and passes it on; nothing while the window closes. */
  private update(view: SettingsView): void {
    if (this.options.isClosing()) return;
    this.settings = view;
    this.showAccount();
    const name = view.profile.displayName;
    this.profileName.value = name;
    element("profile-label").textContent = name === "" ? PROFILE_LABEL : name;
    this.renderConnections();
    this.options.onChange(view);
  }

  private renderConnections(): void {
    const own = this.settings.connections.filter(
      (entry) => entry.id !== CORVELLAN_ACCOUNT_CONNECTION,
    );
    if (own.length === 0 && this.settings.account === undefined) {
      this.connectionList.replaceChildren(
        make("p", { class: "empty-connections" }, NO_CONNECTIONS),
      );
      return;
    }
    this.connectionList.replaceChildren(...own.map((entry) => this.connectionCard(entry)));
  }

  private connectionCard(entry: ConnectionSummary): HTMLButtonElement {
    const marker =
      entry.provider === "gateway" ? "C" : ([...entry.name][0] ?? "").toLocaleUpperCase("tr");
    const providerName = provider(entry.provider)?.name ?? entry.provider;
    const card = make(
      "button",
      { type: "button", class: "connection-card" },
      make("span", { class: "connection-marker", "aria-hidden": "true" }, marker),
      make(
        "span",
        { class: "connection-copy" },
        make("strong", {}, entry.name),
        make(
          "span",
          {},
          `${providerName} · ${entry.hasKey ? "Anahtar kayıtlı" : "Anahtar eklenmedi"}`,
        ),
      ),
      make("span", { class: "connection-arrow", "aria-hidden": "true" }, "›"),
    );
    card.addEventListener("click", () => this.openForm(entry));
    return card;
  }

  /** The account part; left alone while a web sign-in waits. */
  private showAccount(): void {
    if (this.signInTimer !== null) return;
    const { account } = this.settings;
    const active = account !== undefined && account.expiresAt * 1000 > Date.now();
    this.passwordForm.hidden =
      active || this.options.bridge.signInCorvellanWithPassword === undefined;
    this.signIn.hidden = active;
    this.signInCancel.hidden = true;
    this.signOut.hidden = account === undefined;
    this.accountStatus.textContent =
      account === undefined
        ? NO_ACCOUNT_STATUS
        : active
          ? `Bağlı: ${account.email}`
          : EXPIRED_STATUS;
  }

  private say(line: HTMLElement, text: string, isError = false): void {
    line.textContent = text;
    line.dataset.error = String(isError);
    // The dialog scrolls, and the general line sits below the whole form: a message must
    // not wait out of view. Scrolling leaves the focus where it is.
    if (text !== "" && this.dialog.open) line.scrollIntoView?.({ block: "nearest" });
  }

  private readonly accountError = (error: unknown) =>
    this.say(this.accountFeedback, errorMessage(error), true);

  // Actions -------------------------------------------------------------------------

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
    this.connectionKey.value = "";
    this.password.value = "";
  }

  /** After a sign-in: closes the dialog once any running action has ended. */
  private async finishConnection(): Promise<void> {
    while (this.pending !== null) await this.pending;
    if (this.options.isClosing()) return;
    this.close();
    this.options.onAccountConnected?.();
  }

  // Connections ---------------------------------------------------------------------

  private openForm(entry: ConnectionSummary | null): void {
    if (this.busy || this.options.isClosing()) return;
    const gateway = PROVIDERS[0]!;
    this.editId = entry?.id ?? null;
    this.editHasKey = entry?.hasKey ?? false;
    this.providerSelect.value = entry?.provider ?? gateway.id;
    this.connectionName.value = entry?.name ?? gateway.name;
    this.connectionUrl.value = entry?.baseUrl ?? gateway.baseUrl;
    this.connectionKey.value = "";
    this.connectionKey.required = !this.editHasKey;
    this.connectionKey.placeholder = this.editHasKey ? STORED_KEY_PLACEHOLDER : KEY_PLACEHOLDER;
    this.keyHelp.textContent = this.editHasKey ? STORED_KEY_HELP : KEY_HELP;
    this.deleteButton.hidden = entry === null;
    this.formHeading.textContent = entry === null ? "Yeni bağlantı" : "Bağlantıyı düzenle";
    this.say(this.feedback, "");
    this.connectionForm.hidden = false;
    this.connectionName.focus();
    this.connectionForm.scrollIntoView?.({ block: "nearest" });
  }

  private closeForm(): void {
    this.connectionForm.hidden = true;
    this.connectionKey.value = "";
    this.editId = null;
  }

  private onProviderChange(): void {
    const chosen = provider(this.providerSelect.value);
    if (chosen === undefined) return;
    this.connectionUrl.value = chosen.baseUrl;
    if (this.editId === null || this.connectionName.value.trim() === "") {
      this.connectionName.value = chosen.name;
    }
    this.connectionKey.required = !this.editHasKey;
  }

  private submitConnection(): void {
    if (this.busy || this.options.isClosing()) return;
    const key = this.connectionKey.value;
    this.connectionKey.value = "";
    const draft: ConnectionDraft = {
      ...(this.editId === null ? {} : { id: this.editId }),
      name: this.connectionName.value.trim(),
      provider: this.providerSelect.value as ProviderId,
      baseUrl: this.connectionUrl.value.trim(),
    };
    if (key !== "") draft.apiKey = key;
    void this.run(async () => {
      this.update(await this.options.bridge.saveConnection(draft));
      this.closeForm();
      this.say(this.feedback, CONNECTION_SAVED);
    });
  }

  // Account -------------------------------------------------------------------------

  private async signInWithPassword(): Promise<void> {
    const signInWith = this.options.bridge.signInCorvellanWithPassword;
    if (signInWith === undefined || this.busy || this.signInTimer !== null) return;
    if (this.options.isClosing()) return;
    const email = this.email.value.trim();
    const password = this.password.value;
    this.password.value = "";
    let connected = false;
    await this.run(async () => {
      this.say(this.accountFeedback, SIGNING_IN);
      this.update(await signInWith({ email, password }));
      this.email.value = "";
      this.say(this.accountFeedback, ACCOUNT_CONNECTED);
      connected = true;
    }, this.accountError);
    if (connected) await this.finishConnection();
  }

  private startWebSignIn(): void {
    const start = this.options.bridge.startCorvellanSignIn;
    if (start === undefined || this.busy || this.options.isClosing()) return;
    this.password.value = "";
    void this.run(async () => {
      this.say(this.accountFeedback, "");
      const attempt = ++this.signInAttempt;
      const prompt = await start();
      if (attempt !== this.signInAttempt || this.options.isClosing()) return;
      this.passwordForm.hidden = true;
      this.signIn.hidden = true;
      this.signInCancel.hidden = false;
      this.accountStatus.textContent = `Tarayıcıda ${prompt.code} kodunu girip bağlantıyı onayla.`;
      this.schedulePoll(attempt, prompt.intervalSeconds);
    }, this.accountError);
  }

  private schedulePoll(attempt: number, intervalSeconds: number): void {
    this.signInTimer = setTimeout(
      () => void this.poll(attempt, intervalSeconds),
      intervalSeconds * 1000,
    );
  }

  private clearSignInTimer(): void {
    if (this.signInTimer !== null) clearTimeout(this.signInTimer);
    this.signInTimer = null;
  }

  private async poll(attempt: number, intervalSeconds: number): Promise<void> {
    const abandoned = () => attempt !== this.signInAttempt || this.options.isClosing();
    if (abandoned()) return;
    let answer;
    try {
      answer = await this.options.bridge.pollCorvellanSignIn();
    } catch (error) {
      if (abandoned()) return;
      this.clearSignInTimer();
      this.showAccount();
      this.accountError(error);
      return;
    }
    if (abandoned()) return;
    if (answer.status === "pending") {
      this.schedulePoll(attempt, intervalSeconds);
      return;
    }
    this.clearSignInTimer();
    if (answer.status === "expired") {
      this.showAccount();
      this.say(this.accountFeedback, CODE_EXPIRED, true);
      return;
    }
    this.update(answer.settings);
    this.say(this.accountFeedback, ACCOUNT_CONNECTED);
    await this.finishConnection();
  }

  private cancelWebSignIn(): void {
    if (this.busy || this.options.isClosing()) return;
    this.signInAttempt++;
    this.clearSignInTimer();
    const { bridge } = this.options;
    void this.run(async () => {
      try {
        await bridge.cancelCorvellanSignIn();
        const view = await bridge.getSettings();
        const shown = this.settings.account;
        const changed =
          view.account?.email !== shown?.email || view.account?.expiresAt !== shown?.expiresAt;
        if (changed) this.update(view);
        else this.showAccount();
      } catch (error) {
        this.showAccount();
        throw error;
      }
    }, this.accountError);
  }
}
