// A page bridge offering the AI family (and the others a test names) over one stored
// workspace, for tests of the application with its panels.
import { vi } from "vitest";
import type { ModelCatalog, SettingsView } from "../src/model/ai-types";
import { emptyAttribution } from "../src/model/attribution";
import type { Document, Workspace } from "../src/model/document-codec";
import type { MenuAction } from "../src/shell/bridge/checks";
import type { FamilyName } from "../src/shell/bridge/frame";
import type { UpdateState } from "../src/shell/bridge/update-checks";
import { recordOfferedFamilies } from "../src/shell/desktop-bridge";
import { answeringGenerate } from "./fake-generate";

export const CONNECTION = {
  id: "own",
  name: "Kendi sunucum",
  provider: "custom" as const,
  baseUrl: "http://127.0.0.1:9/v1",
  hasKey: true,
};
export const SETTINGS: SettingsView = {
  version: 1,
  profile: { displayName: "Ayşe" },
  connections: [CONNECTION],
};
const UPDATE_STATE: UpdateState = {
  version: "0.6.9",
  status: "unconfigured",
  message: "Güncelleme kanalı yok.",
  automatic: false,
  canCheck: false,
  canInstall: false,
};
export const CATALOG: ModelCatalog = {
  connectionId: "own",
  models: [{ id: "m1", name: "Model Bir", available: true }],
  modes: [{ id: "direct", name: "Doğrudan", description: "" }],
};

export function documentOf(id: string, text: string): Document {
  return {
    id,
    title: `Belge ${id}`,
    delta: { ops: [{ insert: text }] },
    createdAt: "2024-05-01T10:00:00.000Z",
    updatedAt: "2024-05-01T10:00:00.000Z",
    attribution: emptyAttribution(),
  };
}

export const WORKSPACE: Workspace = {
  version: 1,
  activeId: "a",
  documents: [documentOf("a", "Merhaba dünya\n")],
};

/** A bridge offering the AI family, with the workspace, settings, update and AI calls. */
export function fakeBridge(
  stored: Workspace | Error = WORKSPACE,
  families: FamilyName[] = ["ai", "updates"],
) {
  const handlers: {
    beforeClose?: () => unknown;
    closeAborted?: () => void;
    menu?: (action: MenuAction) => void;
  } = {};
  const bridge = {
    loadWorkspace: async () => {
      if (stored instanceof Error) throw stored;
      return structuredClone(stored);
    },
    saveWorkspace: async () => undefined,
    onBeforeClose: (callback: () => unknown) => ((handlers.beforeClose = callback), () => {}),
    onCloseAborted: (callback: () => void) => ((handlers.closeAborted = callback), () => {}),
    onMenuAction: (callback: (action: MenuAction) => void) => (
      (handlers.menu = callback),
      () => {}
    ),
    getSettings: vi.fn(async (): Promise<SettingsView> => structuredClone(SETTINGS)),
    getUpdateState: vi.fn(async () => UPDATE_STATE),
    onUpdateState: () => () => {},
    getModels: vi.fn(async () => structuredClone(CATALOG)),
    generate: answeringGenerate("yeni söz", () => "m1"),
    cancelAI: vi.fn(async (_id: unknown) => undefined),
  };
  recordOfferedFamilies(bridge, families);
  return { bridge, handlers };
}

export const byId = <T extends HTMLElement = HTMLElement>(id: string) =>
  document.getElementById(id) as T;
export const text = (id: string) => byId(id).textContent;
export const flush = () => new Promise((done) => setTimeout(done, 0));

/** A selection the user makes in the text: a press in it comes first. */
export function selectByUser(
  editor: { root: HTMLElement; setSelection(index: number, length: number, source: "user"): void },
  index: number,
  length = 0,
): void {
  editor.root.dispatchEvent(new Event("pointerdown", { bubbles: true }));
  editor.setSelection(index, length, "user");
}

/** Fills the AI panel's own request with an instruction. */
export function askInAIPanel(instruction: string): void {
  const operation = byId<HTMLSelectElement>("ai-operation");
  operation.value = "custom";
  operation.dispatchEvent(new Event("change"));
  const field = byId<HTMLTextAreaElement>("ai-instruction");
  field.value = instruction;
  field.dispatchEvent(new Event("input"));
}
