// The AI panel on the page document with a fake bridge, for the panel's tests: its
// connections, catalogues, snapshot and the page controls a user works.
import { vi } from "vitest";
import type { ModelCatalog, SettingsView } from "../src/model/ai-types";
import type { TextSnapshot } from "../src/renderer/editor/ai-insertion";
import { AIPanel, type AIPanelOptions, type ApplyOutcome } from "../src/renderer/ai/ai-panel";
import { answeringGenerate } from "./fake-generate";

export const UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
export const GATEWAY = {
  id: "gw",
  name: "Gateway",
  provider: "gateway" as const,
  baseUrl: "https://g.example/v1",
  hasKey: true,
};
export const CUSTOM = {
  id: "own",
  name: "Kendi",
  provider: "custom" as const,
  baseUrl: "http://localhost:11434/v1",
  hasKey: true,
};
export const SETTINGS: SettingsView = {
  version: 1,
  profile: { displayName: "" },
  connections: [GATEWAY, CUSTOM],
};
export const MODES = [
  { id: "router" as const, name: "Router", description: "Otomatik" },
  { id: "connector" as const, name: "Connector", description: "Seçilen" },
];
export const SOURCE =
  "Ankara’da bugün yapılan toplantıda kırk kişilik bir grup yeni planı onayladı.";

export function catalog(connectionId: string, change: Partial<ModelCatalog> = {}): ModelCatalog {
  return {
    connectionId,
    models: [
      { id: "m1", name: "Model Bir", available: true },
      { id: "m2", name: "m2", available: true },
      { id: "m3", name: "Eski", available: false, description: "Şu an kullanılamıyor" },
    ],
    modes: connectionId === "gw" ? MODES : [{ id: "direct", name: "Doğrudan", description: "" }],
    ...change,
  };
}

export function snapshotOf(
  text: string,
  scope: "selection" | "document" = "selection",
): TextSnapshot {
  return {
    documentId: "doc-1",
    revision: 1,
    range: { index: 0, length: text.length },
    text,
    blank: text.trim() === "",
    scope,
    insertionIndex: text.length,
  };
}

export function setUp() {
  const state = {
    closing: false,
    snapshot: snapshotOf("Seçili metin") as TextSnapshot | null,
    current: true,
    undo: [] as unknown[],
  };
  let ids = 0;
  const bridge = {
    getModels: vi.fn(async (id: unknown) => catalog(id as string)),
    generate: answeringGenerate("Yeni metin", (sent) => sent.modelId ?? "routed-model"),
    cancelAI: vi.fn(async (_id: unknown) => undefined),
  };
  const options = {
    bridge,
    isClosing: () => state.closing,
    getLanguage: () => "tr",
    getSnapshot: vi.fn((_whole: boolean, _operation: string) => state.snapshot),
    isCurrent: vi.fn(() => state.current),
    openSettings: vi.fn(),
    apply: vi.fn((): ApplyOutcome => true),
    newId: () => `req-${++ids}`,
    undoSteps: () => state.undo,
  } satisfies AIPanelOptions;
  const panel = new AIPanel(options);
  return { panel, bridge, options, state };
}

export const byId = <T extends HTMLElement = HTMLElement>(id: string) =>
  document.getElementById(id) as T;
export const text = (id: string) => byId(id).textContent;
export const select = (id: string) => byId<HTMLSelectElement>(id);
export const generateButton = () => byId<HTMLButtonElement>("ai-generate");
export const flush = () => new Promise((done) => setTimeout(done, 0));

export function choose(id: string, value: string): void {
  select(id).value = value;
  select(id).dispatchEvent(new Event("change"));
}

export function typeInto(id: string, value: string): void {
  const field = byId<HTMLTextAreaElement>(id);
  field.value = value;
  field.dispatchEvent(new Event("input"));
}

export async function opened() {
  const made = setUp();
  made.panel.setSettings(SETTINGS);
  made.panel.toggle(true);
  await flush();
  return made;
}
