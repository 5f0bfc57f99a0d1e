// The settings dialog's tests: a fake bridge, the page document and a dialog that opens
// without a browser's modal machinery, on fake timers.

import { afterEach, beforeAll, beforeEach, vi } from "vitest";
import { PROVIDERS, type SettingsView, type SignInStatus } from "../src/model/ai-types";
import type { UpdateState } from "../src/shell/bridge/update-checks";
import type { SettingsBridge } from "../src/renderer/settings/settings-host";
import { SettingsPanel } from "../src/renderer/settings/settings-panel";
import { loadPageDocument } from "./page-document";

/** The fake clock's time. */
export const NOW = Date.UTC(2030, 0, 1);
/** The update state of a build without an update channel. */
export const STATE: UpdateState = {
  version: "0.6.9",
  status: "unconfigured",
  message: "Bu paket için imzalı güncelleme kanalı yapılandırılmadı.",
  automatic: false,
  canCheck: false,
  canInstall: false,
};
const MANAGED = {
  id: "tellora-account",
  name: "Corvellan hesabı",
  provider: "gateway" as const,
  baseUrl: PROVIDERS[0]!.baseUrl,
  hasKey: true,
};
/** A connection of the user's own, with a stored key. */
export const OWN = {
  id: "c1",
  name: "ikinci sunucu",
  provider: "custom" as const,
  baseUrl: "http://127.0.0.1:9/v1",
  hasKey: true,
};
/** No profile name, no connection, no account. */
export const EMPTY: SettingsView = { version: 1, profile: { displayName: "" }, connections: [] };
/** An active account beside its managed connection and an own one. */
export const SIGNED_IN: SettingsView = {
  version: 1,
  profile: { displayName: "Ayşe" },
  connections: [MANAGED, OWN],
  account: { email: "ayse@example.com", expiresAt: NOW / 1000 + 3600 },
};

/** Loads the page document before each test and runs it on fake timers at `NOW`. */
export function useSettingsPage(): void {
  beforeAll(() => {
    HTMLDialogElement.prototype.showModal = function () {
      this.open = true;
    };
    HTMLDialogElement.prototype.close = function () {
      this.open = false;
    };
  });

  beforeEach(() => {
    loadPageDocument();
    vi.useFakeTimers({ now: NOW });
  });

  afterEach(() => {
    vi.useRealTimers();
  });
}

/** A bridge whose every call answers from `view`; tests change single answers. */
export function fakeBridge(view: SettingsView) {
  return {
    getSettings: vi.fn(async () => view),
    saveProfile: vi.fn(async (profile: unknown) => ({
      ...view,
      profile: profile as { displayName: string },
    })),
    saveConnection: vi.fn(async (_draft: unknown) => view),
    removeConnection: vi.fn(async (_id: unknown) => view),
    startCorvellanSignIn: vi.fn(async () => ({
      code: "BCDF-2345",
      expiresIn: 600,
      intervalSeconds: 5,
    })),
    pollCorvellanSignIn: vi.fn(async (): Promise<SignInStatus> => ({ status: "pending" })),
    cancelCorvellanSignIn: vi.fn(async () => undefined),
    signInCorvellanWithPassword: vi.fn(async (_credentials: unknown) => SIGNED_IN),
    signOutCorvellan: vi.fn(async () => EMPTY),
    openKredoPricing: vi.fn(async () => undefined),
    getUpdateState: vi.fn(async () => STATE),
    checkForUpdates: vi.fn(async () => STATE),
    setAutomaticUpdates: vi.fn(async () => STATE),
    installUpdate: vi.fn(async () => undefined),
    onUpdateState: vi.fn(() => () => undefined),
  } satisfies SettingsBridge;
}

/** The page element with this id. */
export const byId = <T extends HTMLElement = HTMLElement>(id: string) =>
  document.getElementById(id) as T;
/** The input with this id. */
export const input = (id: string) => byId<HTMLInputElement>(id);
/** The text of the element with this id. */
export const text = (id: string) => byId(id).textContent;
/** Runs the timers due now and the promise continuations they free. */
export const settle = () => vi.advanceTimersByTimeAsync(0);

/** Submits the form with this id as a user would. */
export function submit(id: string): void {
  byId(id).dispatchEvent(new Event("submit", { cancelable: true }));
}

/** A dialog over `view`, initialised and open. */
export async function setUp(view: SettingsView = EMPTY) {
  const bridge = fakeBridge(view);
  const closing = { value: false };
  const onChange = vi.fn();
  const onAccountConnected = vi.fn();
  const panel = new SettingsPanel({
    bridge,
    isClosing: () => closing.value,
    onChange,
    onAccountConnected,
  });
  await panel.initialize();
  panel.open();
  return { panel, bridge, closing, onChange, onAccountConnected };
}
