// @vitest-environment jsdom
// The page's start as the entry module runs it: what goes out before the editor and the
// panels are built, and what the page asks of the engine's layout until the document shows.
import { describe, expect, it, vi } from "vitest";
import "../../../tests/jsdom-layout";
import { EMPTY, STATE } from "../../../tests/settings-fixture";
import { recordLayoutReads } from "../../../tests/layout-reads";
import {
  startApplicationsOnFreshPages,
  trackApplication,
} from "../../../tests/started-applications";
import type { Workspace } from "../../model/document-codec";
import type { FamilyName } from "../../shell/bridge/frame";
import { recordOfferedFamilies, type DesktopBridge } from "../../shell/desktop-bridge";
import { startApplication } from "./app";

const WRITE_ERROR = "Belge kaydedilemedi. Önceki kayıt korundu.";
const FAMILIES: FamilyName[] = ["ai", "updates", "help", "news", "blogger", "outputs"];

/** What the page showed when a store was sent. */
interface StoreSeen {
  workspace: Workspace;
  editorBuilt: boolean;
  panelsBuilt: boolean;
  loading: boolean;
}

/** A bridge offering every panel family over a fresh profile; its first `failures` stores fail. */
function freshProfile(failures = 0) {
  const stores: StoreSeen[] = [];
  let failing = failures;
  const bridge = {
    loadWorkspace: async (): Promise<Workspace | null> => null,
    saveWorkspace: async (workspace: Workspace) => {
      stores.push({
        workspace: structuredClone(workspace),
        editorBuilt: document.querySelector("#editor .ql-editor") !== null,
        panelsBuilt: document.getElementById("help-panel") !== null,
        loading: document.body.classList.contains("is-loading"),
      });
      if (failing-- > 0) throw new Error(WRITE_ERROR);
    },
    onBeforeClose: () => () => {},
    onCloseAborted: () => () => {},
    onMenuAction: () => () => {},
    getSettings: vi.fn(async () => structuredClone(EMPTY)),
    getUpdateState: vi.fn(async () => STATE),
    onUpdateState: () => () => {},
    news: { categories: vi.fn(), list: vi.fn(), openSource: vi.fn() },
    blogger: {},
  };
  recordOfferedFamilies(bridge, FAMILIES);
  return { bridge: bridge as unknown as DesktopBridge, stores };
}

const byId = (id: string) => document.getElementById(id)!;
const messageText = () => (byId("message-bar").hidden ? null : byId("message-text").textContent);

startApplicationsOnFreshPages();

describe("the page's start", () => {
  it("stores a new workspace before it builds the editor and the panels", async () => {
    const { bridge, stores } = freshProfile();
    const app = trackApplication(await startApplication(bridge));
    expect(stores).toHaveLength(1);
    expect(stores[0]).toMatchObject({ editorBuilt: false, panelsBuilt: false, loading: true });
    expect(stores[0]!.workspace.documents.map((item) => item.title)).toEqual(["İlk sayfa"]);
    await app.initialization;
    // Shown as before: the document, the news section, no loading state, the store's outcome.
    expect((byId("document-title") as HTMLInputElement).value).toBe("İlk sayfa");
    expect(byId("gazetto").hidden).toBe(false);
    expect(document.body.classList.contains("is-loading")).toBe(false);
    expect(byId("save-status-text").textContent).toBe("Bu bilgisayara kaydedildi");
    expect(stores).toHaveLength(1);
  });

  it("shows a failed first store over the shown document and stores it at the next flush", async () => {
    const { bridge, stores } = freshProfile(1);
    const app = trackApplication(await startApplication(bridge));
    await app.initialization;
    expect((byId("document-title") as HTMLInputElement).value).toBe("İlk sayfa");
    expect(document.body.classList.contains("is-loading")).toBe(false);
    expect(byId("save-status-text").textContent).toBe("Açılamadı");
    expect(messageText()).toBe(`İşlem tamamlanamadı. ${WRITE_ERROR}`);
    await app.flushWorkspace();
    expect(stores.map((store) => store.workspace)).toEqual([
      stores[0]!.workspace,
      stores[0]!.workspace,
    ]);
    expect(byId("save-status-text").textContent).toBe("Bu bilgisayara kaydedildi");
  });

  it("reads no layout until the document is shown: the page is laid out once, in its frame", async () => {
    const reads = recordLayoutReads();
    const { bridge } = freshProfile();
    const app = trackApplication(await startApplication(bridge));
    await app.initialization;
    expect(byId("gazetto").hidden).toBe(false);
    expect(reads()).toEqual([]);
  });
});
