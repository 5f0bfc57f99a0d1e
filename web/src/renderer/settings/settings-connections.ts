// The AI connections section of the settings dialog: the list of the user's own connections
// and the form that adds, edits and removes one. An API key stays in its field only until it
// is sent; a stored key is never shown and is kept when the field is left empty.

import {
  CORVELLAN_ACCOUNT_CONNECTION,
  provider,
  PROVIDERS,
  type ConnectionDraft,
  type ConnectionSummary,
  type ProviderId,
} from "../../model/ai-types";
import { make } from "../app/markup";
import type { SettingsHost } from "./settings-host";
import { KEY_HELP, KEY_PLACEHOLDER, type ConnectionElements } from "./settings-markup";

/** Said once a connection was saved. */
export const CONNECTION_SAVED =
  "Bağlantı kaydedildi. AI sekmesinden model listesini yükleyebilirsin.";
/** Said once a connection was removed. */
export const CONNECTION_REMOVED = "Bağlantı kaldırıldı.";
/** The list's note while there is neither an own connection nor an account. */
export const NO_CONNECTIONS =
  "Gateway’ini veya kendi API hesabını bağla. Henüz bir bağlantı eklenmedi.";
const STORED_KEY_HELP = "Kayıtlı anahtar geri okunmaz. Boş bırakırsan mevcut anahtar korunur.";
const STORED_KEY_PLACEHOLDER = "Değiştirmek için yeni anahtar gir";

/** The connections section's behaviour over its elements. */
export class ConnectionsSection {
  private editId: string | null = null;
  private editHasKey = false;

  /** `feedback` is the dialog's general line, where the section reports. */
  constructor(
    private readonly host: SettingsHost,
    private readonly e: ConnectionElements,
    private readonly feedback: HTMLElement,
  ) {
    this.wire();
  }

  /** Lists the own connections of the view last shown; the account's is not among them. */
  render(): void {
    const { connections, account } = this.host.view();
    const own = connections.filter((entry) => entry.id !== CORVELLAN_ACCOUNT_CONNECTION);
    if (own.length === 0 && account === undefined) {
      this.e.list.replaceChildren(make("p", { class: "empty-connections" }, NO_CONNECTIONS));
      return;
    }
    this.e.list.replaceChildren(...own.map((entry) => this.connectionCard(entry)));
  }

  /** Hides the form and empties its key field. */
  closeForm(): void {
    this.e.form.hidden = true;
    this.e.key.value = "";
    this.editId = null;
  }

  /** Empties the key field. */
  clearSecret(): void {
    this.e.key.value = "";
  }

  private wire(): void {
    this.e.newButton.addEventListener("click", () => this.openForm(null));
    this.e.formCancel.addEventListener("click", () => this.closeForm());
    this.e.provider.addEventListener("change", () => this.onProviderChange());
    this.e.form.addEventListener("submit", (event) => {
      event.preventDefault();
      this.submitConnection();
    });
    this.e.deleteButton.addEventListener("click", () => {
      const id = this.editId;
      if (id === null) return;
      void this.host.run(async () => {
        this.host.update(await this.host.bridge.removeConnection(id));
        this.closeForm();
        this.host.say(this.feedback, CONNECTION_REMOVED);
      });
    });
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

  private openForm(entry: ConnectionSummary | null): void {
    if (this.host.isBusy() || this.host.isClosing()) return;
    const gateway = PROVIDERS[0]!;
    this.editId = entry?.id ?? null;
    this.editHasKey = entry?.hasKey ?? false;
    this.e.provider.value = entry?.provider ?? gateway.id;
    this.e.name.value = entry?.name ?? gateway.name;
    this.e.url.value = entry?.baseUrl ?? gateway.baseUrl;
    this.e.key.value = "";
    this.e.key.required = !this.editHasKey;
    this.e.key.placeholder = this.editHasKey ? STORED_KEY_PLACEHOLDER : KEY_PLACEHOLDER;
    this.e.keyHelp.textContent = this.editHasKey ? STORED_KEY_HELP : KEY_HELP;
    this.e.deleteButton.hidden = entry === null;
    this.e.formHeading.textContent = entry === null ? "Yeni bağlantı" : "Bağlantıyı düzenle";
    this.host.say(this.feedback, "");
    this.e.form.hidden = false;
    this.e.name.focus();
    this.e.form.scrollIntoView?.({ block: "nearest" });
  }

  private onProviderChange(): void {
    const chosen = provider(this.e.provider.value);
    if (chosen === undefined) return;
    this.e.url.value = chosen.baseUrl;
    if (this.editId === null || this.e.name.value.trim() === "") {
      this.e.name.value = chosen.name;
    }
    this.e.key.required = !this.editHasKey;
  }

  private submitConnection(): void {
    if (this.host.isBusy() || this.host.isClosing()) return;
    const key = this.e.key.value;
    this.e.key.value = "";
    const draft: ConnectionDraft = {
      ...(this.editId === null ? {} : { id: this.editId }),
      name: this.e.name.value.trim(),
      provider: this.e.provider.value as ProviderId,
      baseUrl: this.e.url.value.trim(),
    };
    if (key !== "") draft.apiKey = key;
    void this.host.run(async () => {
      this.host.update(await this.host.bridge.saveConnection(draft));
      this.closeForm();
      this.host.say(this.feedback, CONNECTION_SAVED);
    });
  }
}
