// The settings, account and AI family of the bridge. Every call answers the AI result
// envelope: it is refused on a closed bridge before anything is sent and again when the
// bridge closed while the answer was on its way; the argument is checked before sending and
// the answer after it arrived (the checks are in `ai-checks`).

import { AI_UNREACHABLE, INVALID_INPUT, invokeAI } from "../../model/ai-bridge";
import type {
  GenerationRequest,
  GenerationResult,
  ModelCatalog,
  SettingsView,
  SignInPrompt,
  SignInStatus,
} from "../../model/ai-types";
import {
  canceled,
  connectedSettings,
  connectionId,
  connectionInput,
  generationInput,
  generationResult,
  modelCatalog,
  profileInput,
  publicSettings,
  requestId,
  signInCredentials,
  signInPrompt,
  signInStatus,
} from "./ai-checks";
import { CLOSED_ERROR, need } from "./checks";
import type { BridgeFamily, BridgeFrame } from "./frame";

/** An AI, settings or account command that could not be invoked. */
export { AI_UNREACHABLE };
/** An AI argument that fails its check. */
export { INVALID_INPUT as INVALID_AI_INPUT };

/** The settings, account and AI calls of `window.tellora`. */
export interface AiCalls {
  getSettings(): Promise<SettingsView>;
  signInCorvellanWithPassword(credentials: unknown): Promise<SettingsView>;
  startCorvellanSignIn(): Promise<SignInPrompt>;
  pollCorvellanSignIn(): Promise<SignInStatus>;
  cancelCorvellanSignIn(): Promise<void>;
  signOutCorvellan(): Promise<SettingsView>;
  openKredoPricing(): Promise<void>;
  saveProfile(profile: unknown): Promise<SettingsView>;
  saveConnection(draft: unknown): Promise<SettingsView>;
  removeConnection(id: unknown): Promise<SettingsView>;
  getModels(connectionId: unknown): Promise<ModelCatalog>;
  generate(request: unknown): Promise<GenerationResult>;
  cancelAI(requestId: unknown): Promise<void>;
}

/**
 * Runs one command of the AI envelope: refused on a closed bridge before sending and again
 * when the bridge closed while the answer was on its way; `args` checks the argument before
 * anything is sent, `check` the value after it arrived.
 */
export async function runAiCommand<T>(
  frame: BridgeFrame,
  command: string,
  args: () => Record<string, unknown>,
  check: (value: unknown) => T,
): Promise<T> {
  need(!frame.closed, CLOSED_ERROR);
  const sent = args();
  let value: unknown;
  let failure: unknown = null;
  try {
    value = await invokeAI(() => frame.invokeCommand(command, sent, AI_UNREACHABLE));
  } catch (error) {
    failure = error;
  }
  need(!frame.closed, CLOSED_ERROR);
  if (failure !== null) throw failure;
  return check(value);
}

/** The settings, account and AI family over a frame. */
export function aiFamily(frame: BridgeFrame): BridgeFamily<AiCalls> {
  const run = <T>(
    command: string,
    args: () => Record<string, unknown>,
    check: (value: unknown) => T,
  ): Promise<T> => runAiCommand(frame, command, args, check);
  const none = () => ({});
  return {
    name: "ai",
    offered: true,
    calls: {
      getSettings: () => run("get_settings", none, publicSettings),
      signInCorvellanWithPassword: (credentials) =>
        run(
          "sign_in_corvellan_with_password",
          () => ({ credentials: signInCredentials(credentials) }),
          connectedSettings,
        ),
      startCorvellanSignIn: () => run("start_corvellan_sign_in", none, signInPrompt),
      pollCorvellanSignIn: () => run("poll_corvellan_sign_in", none, signInStatus),
      cancelCorvellanSignIn: () => run("cancel_corvellan_sign_in", none, canceled),
      signOutCorvellan: () => run("sign_out_corvellan", none, publicSettings),
      openKredoPricing: () => run("open_kredo_pricing", none, canceled),
      saveProfile: (profile) =>
        run("save_profile", () => ({ profile: profileInput(profile) }), publicSettings),
      saveConnection: (draft) =>
        run("save_connection", () => ({ draft: connectionInput(draft) }), publicSettings),
      removeConnection: (id) =>
        run("remove_connection", () => ({ id: connectionId(id) }), publicSettings),
      getModels: (id) =>
        run(
          "list_models",
          () => ({ connectionId: connectionId(id) }),
          (value) => modelCatalog(value, id as string),
        ),
      generate: (value) => {
        let request: GenerationRequest;
        return run(
          "generate",
          () => {
            request = generationInput(value);
            return { request };
          },
          (answer) => generationResult(answer, request),
        );
      },
      cancelAI: (id) => run("cancel_ai", () => ({ requestId: requestId(id) }), canceled),
    },
  };
}
