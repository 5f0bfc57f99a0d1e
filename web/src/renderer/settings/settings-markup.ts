// The markup of the dialog "Profil ve ayarlar": the profile form, the maker account section,
// the AI connections with their form, the update section the dialog is given and the general
// message line. Only elements are made here; the dialog and its sections wire them.

import { PROVIDERS } from "../../model/ai-types";
import { option } from "../app/dom";
import { make } from "../app/markup";

/** The help under the key field of a connection without a stored key. */
export const KEY_HELP =
  "Anahtar işletim sistemi şifrelemesiyle yerelde saklanır ve bu ekrana geri gönderilmez.";
/** The key field's placeholder for a connection without a stored key. */
export const KEY_PLACEHOLDER = "Anahtarını buraya yapıştır";

type Field = HTMLInputElement;

/** The elements of the maker account section. */
export interface AccountElements {
  section: HTMLElement;
  status: HTMLElement;
  passwordForm: HTMLFormElement;
  email: Field;
  password: Field;
  signIn: HTMLButtonElement;
  signInCancel: HTMLButtonElement;
  signOut: HTMLButtonElement;
  kredo: HTMLButtonElement;
  feedback: HTMLElement;
}

/** The elements of the AI connections section. */
export interface ConnectionElements {
  list: HTMLElement;
  newButton: HTMLButtonElement;
  form: HTMLFormElement;
  formHeading: HTMLElement;
  formCancel: HTMLButtonElement;
  provider: HTMLSelectElement;
  name: Field;
  url: Field;
  key: Field;
  keyHelp: HTMLElement;
  deleteButton: HTMLButtonElement;
}

/** The whole dialog and the elements its parts wire. */
export interface SettingsElements {
  dialog: HTMLDialogElement;
  closeButton: HTMLButtonElement;
  profileForm: HTMLFormElement;
  profileName: Field;
  account: AccountElements;
  connections: ConnectionElements;
  /** The general message line below every section. */
  feedback: HTMLElement;
}

const button = (id: string, text: string, extra: Record<string, string | boolean> = {}) =>
  make("button", { id, type: "button", ...extra }, text);
const line = (id: string, extra: Record<string, string> = {}) =>
  make("p", { id, role: "status", "aria-live": "polite", ...extra });
const labelled = (text: string, field: HTMLElement) =>
  make("label", { class: "settings-field" }, make("span", {}, text), field);

function accountMarkup(offered: boolean): AccountElements {
  const status = line("corvellan-account-status", { class: "account-status" });
  const email = make("input", {
    id: "corvellan-email",
    type: "text",
    inputmode: "email",
    maxlength: 254,
    autocomplete: "username",
    autocapitalize: "none",
    spellcheck: "false",
    required: true,
  });
  const password = make("input", {
    id: "corvellan-password",
    type: "password",
    maxlength: 1024,
    autocomplete: "current-password",
    required: true,
  });
  const passwordForm = make(
    "form",
    { id: "corvellan-password-form", class: "settings-form", hidden: true },
    labelled("E-posta", email),
    labelled("Parola", password),
    make("button", { type: "submit", class: "small-button" }, "Giriş yap"),
  );
  const signIn = button("corvellan-sign-in", "Tarayıcıdan hesabı bağla ↗", {
    class: "small-button",
  });
  const signInCancel = button("corvellan-sign-in-cancel", "Girişi iptal et", {
    class: "small-button",
    hidden: true,
  });
  const signOut = button("corvellan-sign-out", "Oturumu kapat", {
    class: "small-button",
    hidden: true,
  });
  const kredo = button("corvellan-kredo", "Kredo’yu web’de al ↗", { class: "text-button" });
  const feedback = line("corvellan-account-feedback", {
    class: "settings-feedback",
    "data-error": "false",
  });
  const section = make(
    "section",
    {
      id: "corvellan-account",
      class: "settings-section",
      "aria-labelledby": "corvellan-account-heading",
      hidden: !offered,
    },
    make("h2", { id: "corvellan-account-heading" }, "Corvellan hesabı"),
    status,
    passwordForm,
    make("div", { class: "account-actions" }, signIn, signInCancel, signOut, kredo),
    feedback,
  );
  return {
    section,
    status,
    passwordForm,
    email,
    password,
    signIn,
    signInCancel,
    signOut,
    kredo,
    feedback,
  };
}

function connectionMarkup(): ConnectionElements {
  const list = make("div", { id: "connection-list", class: "connection-list" });
  const newButton = make(
    "button",
    { id: "connection-new", type: "button", class: "small-button" },
    make("span", { class: "fullwidth-plus" }, "＋"),
    " Bağlantı ekle",
  );
  const formHeading = make("h3", { id: "connection-form-heading" }, "Yeni bağlantı");
  const formCancel = button("connection-form-cancel", "Vazgeç", { class: "text-button" });
  const provider = make("select", { id: "connection-provider" });
  for (const entry of PROVIDERS) provider.append(option(entry.id, entry.name));
  const name = make("input", {
    id: "connection-name",
    type: "text",
    maxlength: 80,
    placeholder: "Örn. Kişisel Gateway",
    required: true,
  });
  const url = make("input", {
    id: "connection-url",
    type: "url",
    placeholder: "https://…/v1",
    autocomplete: "off",
    required: true,
  });
  const key = make("input", {
    id: "connection-key",
    type: "password",
    maxlength: 8192,
    autocomplete: "off",
    spellcheck: "false",
    placeholder: KEY_PLACEHOLDER,
  });
  const keyHelp = make("p", { id: "connection-key-help", class: "field-help" }, KEY_HELP);
  const deleteButton = button("connection-delete", "Bağlantıyı kaldır", {
    class: "text-button danger",
    hidden: true,
  });
  const form = make(
    "form",
    { id: "connection-form", class: "settings-form connection-form", hidden: true },
    make("div", { class: "section-heading" }, formHeading, formCancel),
    labelled("Sağlayıcı", provider),
    labelled("Bağlantı adı", name),
    labelled("API adresi", url),
    labelled("API anahtarı", key),
    keyHelp,
    make(
      "div",
      { class: "form-actions" },
      deleteButton,
      make("button", { id: "connection-submit", type: "submit" }, "Bağlantıyı kaydet"),
    ),
  );
  return {
    list,
    newButton,
    form,
    formHeading,
    formCancel,
    provider,
    name,
    url,
    key,
    keyHelp,
    deleteButton,
  };
}

/**
 * Makes the dialog around the given update section; the account section is hidden when the
 * bridge offers no web sign-in.
 */
export function settingsMarkup(updates: HTMLElement, accountOffered: boolean): SettingsElements {
  const profileName = make("input", {
    id: "profile-name",
    type: "text",
    maxlength: 80,
    placeholder: "Sana nasıl seslenelim?",
    autocomplete: "nickname",
  });
  const profileForm = make(
    "form",
    { id: "profile-form", class: "settings-form profile-form" },
    labelled("Görünen ad", profileName),
    make("button", { type: "submit", class: "small-button" }, "Kaydet"),
  );
  const account = accountMarkup(accountOffered);
  const connections = connectionMarkup();
  const closeButton = button("settings-close", "×", {
    "aria-label": "Ayarları kapat",
    class: "icon-button",
  });
  const feedback = line("settings-feedback", {
    class: "settings-feedback",
    "data-error": "false",
  });
  const dialog = make(
    "dialog",
    { id: "settings-dialog", class: "settings-dialog", "aria-labelledby": "settings-heading" },
    make(
      "header",
      { class: "settings-header" },
      make("p", { class: "settings-eyebrow" }, "SANA AİT BİR ALAN"),
      make("h1", { id: "settings-heading" }, "Profil ve ayarlar"),
      closeButton,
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
    account.section,
    make(
      "section",
      { class: "settings-section", "aria-labelledby": "connections-heading" },
      make(
        "div",
        { class: "section-heading" },
        make("h2", { id: "connections-heading" }, "AI bağlantıları"),
        connections.newButton,
      ),
      connections.list,
      connections.form,
    ),
    updates,
    feedback,
    make("footer", { class: "settings-footer" }, "Tellora · Yerel çalışma alanın"),
  );
  return { dialog, closeButton, profileForm, profileName, account, connections, feedback };
}
