// The application on a fake bridge, for the page tests of the application as a whole.
import { vi } from "vitest";
import { trackApplication } from "./started-applications";
import { emptyAttribution } from "../src/model/attribution";
import type { Document, Workspace } from "../src/model/document-codec";
import type { MenuAction } from "../src/shell/bridge/checks";
import type { DesktopBridge } from "../src/shell/desktop-bridge";
import { setUpApplication } from "../src/renderer/app/app";

export const READ_ERROR = "Yerel kayıt okunamadı. Mevcut dosyalar korundu; yeni kayıt yapılmadı.";
export const WRITE_ERROR = "Belge kaydedilemedi. Önceki kayıt korundu.";

export function documentOf(
  id: string,
  ops: Document["delta"]["ops"],
  extra: Partial<Document> = {},
) {
  return {
    id,
    title: `Belge ${id}`,
    delta: { ops },
    createdAt: "2024-05-01T10:00:00.000Z",
    updatedAt: "2024-05-01T10:00:00.000Z",
    attribution: emptyAttribution(),
    ...extra,
  } satisfies Document;
}

/** A bridge whose workspace calls are recorded; the other calls are not used here. */
export function fakeBridge(stored: Workspace | null | Error) {
  const stores: Workspace[] = [];
  const handlers: {
    beforeClose?: () => unknown;
    closeAborted?: () => void;
    menu?: (action: MenuAction) => void;
  } = {};
  let failStores = false;
  let held: Promise<void> | null = null;
  const bridge = {
    loadWorkspace: async () => {
      if (stored instanceof Error) throw stored;
      return structuredClone(stored);
    },
    saveWorkspace: async (workspace: Workspace) => {
      const copy = structuredClone(workspace);
      if (failStores) throw new Error(WRITE_ERROR);
      const gate = held;
      held = null;
      if (gate !== null) await gate;
      stores.push(copy);
    },
    saveDocument: vi.fn(async () => ({ canceled: false, path: "/ev/yazılar/Not.tlra" })),
    openDocument: vi.fn(async (): Promise<unknown> => null),
    printDocument: vi.fn(async () => undefined),
    onBeforeClose: (callback: () => unknown) => ((handlers.beforeClose = callback), () => {}),
    onCloseAborted: (callback: () => void) => ((handlers.closeAborted = callback), () => {}),
    onMenuAction: (callback: (action: MenuAction) => void) => (
      (handlers.menu = callback),
      () => {}
    ),
  };
  return {
    bridge: bridge as unknown as DesktopBridge,
    stores,
    handlers,
    saveDocument: bridge.saveDocument,
    openDocument: bridge.openDocument,
    printDocument: bridge.printDocument,
    refuseStores: () => (failStores = true),
    /** Holds the next store until the answered function fails it. */
    holdNextStore: () => {
      let fail: (error: Error) => void = () => undefined;
      held = new Promise<void>((_, reject) => (fail = reject));
      return fail;
    },
  };
}

let ids = 0;
export const environment = {
  newId: () => `yeni-${++ids}`,
  now: () => "2024-06-01T12:00:00.000Z",
};

export async function started(stored: Workspace | null | Error) {
  const fake = fakeBridge(stored);
  const app = setUpApplication(fake.bridge, environment);
  trackApplication(app);
  await app.initialization;
  return { ...fake, app };
}

export type Handlers = ReturnType<typeof fakeBridge>["handlers"];

export function chooseExport(value: string): void {
  const menu = byId<HTMLSelectElement>("export-format");
  menu.value = value;
  menu.dispatchEvent(new Event("change"));
}

export const byId = <T extends HTMLElement = HTMLElement>(id: string) =>
  document.getElementById(id) as T;
export const statusText = () => byId("save-status-text").textContent;
export const messageText = () =>
  byId("message-bar").hidden ? null : byId("message-text").textContent;
