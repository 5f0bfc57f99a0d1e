// The updates family of the bridge: the update state, the manual check, the automatic-update
// preference and the install through the close protocol.

import { need } from "./checks";
import { Callbacks, type BridgeFamily, type BridgeFrame } from "./frame";
import { UPDATE_ERROR, updateState, type UpdateState } from "./update-checks";

/** The update calls of `window.tellora`. */
export interface UpdateCalls {
  onUpdateState(callback: (state: UpdateState) => void): () => void;
  getUpdateState(): Promise<UpdateState>;
  checkForUpdates(): Promise<UpdateState>;
  setAutomaticUpdates(enabled: boolean): Promise<UpdateState>;
  installUpdate(): Promise<void>;
}

/** The updates family over a frame. */
export function updatesFamily(frame: BridgeFrame): BridgeFamily<UpdateCalls> {
  const callbacks = new Callbacks<UpdateState>();
  frame.onDispose(() => callbacks.clear());

  function onUpdateStateEvent(payload: unknown): void {
    if (frame.closed) return;
    let state: UpdateState;
    try {
      state = updateState(payload);
    } catch {
      return;
    }
    callbacks.notify(state);
  }

  async function updateCall(
    command: string,
    args: Record<string, unknown> = {},
  ): Promise<UpdateState> {
    return updateState(await frame.invokeCommand(command, args, UPDATE_ERROR));
  }

  return {
    name: "updates",
    offered: true,
    calls: {
      onUpdateState: (callback) => frame.subscribe(callbacks, callback),
      getUpdateState: () => updateCall("get_update_state"),
      checkForUpdates: () => updateCall("check_for_updates"),
      setAutomaticUpdates: async (enabled: unknown) => {
        need(typeof enabled === "boolean", UPDATE_ERROR);
        return updateCall("set_automatic_updates", { enabled });
      },
      installUpdate: async () => {
        await frame.invokeCommand("request_update_install", {}, UPDATE_ERROR);
      },
    },
    events: [["tellora:update-state", onUpdateStateEvent]],
  };
}
