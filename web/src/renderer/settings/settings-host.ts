// What the settings dialog shares with its account and connection sections: the bridge calls,
// the view last shown and the one action that may run at a time.

import type { SettingsView } from "../../model/ai-types";
import type { DesktopBridge } from "../../shell/desktop-bridge";
import type { UpdateBridge } from "../updates/update-panel";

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

/** What the dialog gives its sections. */
export interface SettingsHost {
  readonly bridge: SettingsBridge;
  isClosing(): boolean;
  /** True while an action runs; a section starts nothing then. */
  isBusy(): boolean;
  /** The settings view last shown. */
  view(): SettingsView;
  /**
   * Runs one action with the dialog's controls disabled and answers when it has ended; its
   * failure goes to `onError`, by default to the dialog's general line.
   */
  run(action: () => Promise<unknown>, onError?: (error: unknown) => void): Promise<void>;
  /** Shows a settings view and passes it on; nothing while the window closes. */
  update(view: SettingsView): void;
  /** Sets a message line; a message is scrolled into view while the dialog is open. */
  say(line: HTMLElement, text: string, isError?: boolean): void;
  /** After a sign-in: closes the dialog once any running action has ended. */
  finishConnection(): Promise<void>;
}
