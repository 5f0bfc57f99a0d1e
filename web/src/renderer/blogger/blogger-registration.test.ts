// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import { makeDocument } from "../../../tests/document-fixtures";
import "../../../tests/jsdom-layout";
import {
  startApplicationsOnFreshPages,
  trackApplication,
} from "../../../tests/started-applications";
import type { Document, Workspace } from "../../model/document-codec";
import type { BloggerStatus } from "../../shell/bridge/blogger-checks";
import type { FamilyName } from "../../shell/bridge/frame";
import { recordOfferedFamilies, type DesktopBridge } from "../../shell/desktop-bridge";
import { setUpApplication } from "../app/app";

const BLOG = { id: "11", name: "Günlük", url: "https://gunluk.blogspot.com/" };

/** A bridge with the workspace and Blogger calls; the Blogger ones are mocks. */
function fakeBridge(active: Document, families: FamilyName[] = ["blogger"]) {
  const stored: Workspace = { version: 1, activeId: active.id, documents: [active] };
  const handlers: { beforeClose?: () => unknown; closeAborted?: () => void } = {};
  const order: string[] = [];
  const blogger = {
    status: vi.fn(async (): Promise<BloggerStatus> => {
      order.push("status");
      return { configured: true, connected: false };
    }),
    connect: vi.fn(async (): Promise<BloggerStatus> => ({ configured: true, connected: true })),
    cancelConnect: vi.fn(async () => undefined),
    disconnect: vi.fn(async () => undefined),
    listBlogs: vi.fn(async () => [BLOG]),
    submit: vi.fn(),
    openPost: vi.fn(async () => undefined),
  };
  const bridge = {
    loadWorkspace: async () => structuredClone(stored),
    saveWorkspace: vi.fn(async () => void order.push("store")),
    onBeforeClose: (callback: () => unknown) => ((handlers.beforeClose = callback), () => {}),
    onCloseAborted: (callback: () => void) => ((handlers.closeAborted = callback), () => {}),
    onMenuAction: () => () => {},
    blogger,
  };
  recordOfferedFamilies(bridge, families);
  return { bridge, blogger, handlers, order };
}

async function started(active: Document, families?: FamilyName[]) {
  const fake = fakeBridge(active, families);
  const app = setUpApplication(fake.bridge as unknown as DesktopBridge);
  trackApplication(app);
  await app.initialization;
  return { ...fake, app };
}

const byId = <T extends HTMLElement = HTMLButtonElement>(id: string) =>
  document.getElementById(id) as T;
const dialog = () => document.querySelector<HTMLDialogElement>(".blogger-dialog");
const messageText = () => (byId("message-bar").hidden ? null : byId("message-text").textContent);

function chooseExport(value: string): void {
  const menu = byId<HTMLSelectElement>("export-format");
  menu.value = value;
  menu.dispatchEvent(new Event("change"));
}

startApplicationsOnFreshPages();

describe("the Blogger entry of the export list", () => {
  it("is hidden and builds nothing unless the bridge offers Blogger", async () => {
    await started(makeDocument(), []);
    expect(byId("blogger-export-option").hidden).toBe(true);
    expect(dialog()).toBeNull();
  });

  it("stores the pending edit, then opens the dialog on the active document", async () => {
    const { app, blogger, order } = await started(makeDocument("Merhaba\n", { title: "Gün" }));
    expect(byId("blogger-export-option").hidden).toBe(false);
    expect(document.querySelectorAll(".blogger-dialog")).toHaveLength(1);
    app.editor.insertText(0, "Yeni ", "user");
    chooseExport("blogger");
    expect(byId<HTMLSelectElement>("export-format").value).toBe("");
    await vi.waitFor(() => expect(blogger.status).toHaveBeenCalled());
    expect(order.slice(-2)).toEqual(["store", "status"]);
    expect(dialog()!.open).toBe(true);
    expect(byId("blogger-preview-title").textContent).toBe("Gün");
    expect(byId("blogger-preview-body").textContent).toContain("Yeni Merhaba");
  });

  it("shows a document the projection refuses in the message bar, without the dialog", async () => {
    const { blogger } = await started(makeDocument(`${"ğ".repeat(460_000)}\n`));
    chooseExport("blogger");
    await vi.waitFor(() =>
      expect(messageText()).toBe(
        "İşlem tamamlanamadı. Blogger için hazırlanan yazı boyut sınırını aşıyor.",
      ),
    );
    expect(dialog()!.open).toBe(false);
    expect(blogger.status).not.toHaveBeenCalled();
  });

  it("keeps the dialog disabled through a close and resumes it by its state", async () => {
    const { blogger, handlers } = await started(makeDocument());
    const connected = deferred<BloggerStatus>();
    blogger.connect.mockReturnValueOnce(connected.promise);
    chooseExport("blogger");
    await vi.waitFor(() => expect(byId("blogger-connect").disabled).toBe(false));
    byId("blogger-connect").click();
    expect(byId("blogger-connect").textContent).toBe("Bağlanmayı iptal et");
    await handlers.beforeClose?.();
    expect(byId("blogger-connect").disabled).toBe(true);
    connected.resolve({ configured: true, connected: true });
    await vi.waitFor(() => expect(byId("blogger-disconnect").hidden).toBe(false));
    const controls = [...dialog()!.querySelectorAll<HTMLButtonElement>("button, select")];
    expect(controls.filter((control) => !control.disabled)).toEqual([]);
    handlers.closeAborted?.();
    expect(byId("blogger-disconnect").disabled).toBe(false);
    expect(byId<HTMLSelectElement>("blogger-target").disabled).toBe(false);
    expect(byId("blogger-save").disabled).toBe(false);
    expect(byId("blogger-close").disabled).toBe(false);
  });
});
