// The settings, account and AI family of the bridge. Its calls answer the AI result envelope,
// whose reader and checks are not part of the program yet: until they are, every call is
// refused before anything is sent, and the family is not offered.

import { CLOSED_ERROR, need } from "./checks";
import type { BridgeFamily, BridgeFrame } from "./frame";

/** An AI, settings or account command that could not be invoked. */
export const AI_UNREACHABLE =
  "Tellora’un AI bağlantısı tamamlanamadı. Uygulamayı yeniden açıp tekrar dene.";
/** An AI argument that fails its check. */
export const INVALID_AI_INPUT = "AI veya bağlantı isteği geçerli değil.";

/** The e-mail and password of a maker-account sign-in. */
export interface SignInCredentials {
  email: string;
  password: string;
}

/** The profile the settings panel saves. */
export interface ProfileInput {
  displayName: string;
}

/** A connection as the settings panel saves it; without `id` a new one is made. */
export interface ConnectionDraft {
  id?: string;
  name: string;
  provider: string;
  baseUrl: string;
  apiKey?: string;
}

/**
 * The settings, account and AI calls of `window.tellora`. Their answers are what the
 * family's answer checks rebuild; until those exist nothing is answered.
 */
export interface AiCalls {
  getSettings(): Promise<unknown>;
  signInCorvellanWithPassword(credentials: SignInCredentials): Promise<unknown>;
  startCorvellanSignIn(): Promise<unknown>;
  pollCorvellanSignIn(): Promise<unknown>;
  cancelCorvellanSignIn(): Promise<void>;
  signOutCorvellan(): Promise<unknown>;
  openKredoPricing(): Promise<void>;
  saveProfile(profile: ProfileInput): Promise<unknown>;
  saveConnection(draft: ConnectionDraft): Promise<unknown>;
  removeConnection(id: string): Promise<unknown>;
  getModels(connectionId: string): Promise<unknown>;
  generate(request: unknown): Promise<unknown>;
  cancelAI(requestId: string): Promise<void>;
}

/** A call of the AI envelope before its reader exists: refused without sending. */
export function refuseAiCall(frame: BridgeFrame): () => Promise<never> {
  return async () => {
    need(!frame.closed, CLOSED_ERROR);
    throw new Error(AI_UNREACHABLE);
  };
}

/** The settings, account and AI family over a frame. */
export function aiFamily(frame: BridgeFrame): BridgeFamily<AiCalls> {
  const refuse = refuseAiCall(frame);
  return {
    name: "ai",
    offered: false,
    calls: {
      getSettings: refuse,
      signInCorvellanWithPassword: refuse,
      startCorvellanSignIn: refuse,
      pollCorvellanSignIn: refuse,
      cancelCorvellanSignIn: refuse,
      signOutCorvellan: refuse,
      openKredoPricing: refuse,
      saveProfile: refuse,
      saveConnection: refuse,
      removeConnection: refuse,
      getModels: refuse,
      generate: refuse,
      cancelAI: refuse,
    },
  };
}
