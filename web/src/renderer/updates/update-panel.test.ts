// @vitest-environment jsdom
import { deferred } from "../../../tests/deferred";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateState } from "../../shell/bridge/update-checks";
import { UPDATE_FAILED, UPDATE_LOADING, UpdatePanel, type UpdateBridge } from "./update-panel";

const UNCONFIGURED: UpdateState = {
  version: "0.6.9",
  status: "unconfigured",
  message: "Bu paket için imzalı güncelleme kanalı yapılandırılmadı.",
  automatic: false,
  canCheck: false,
  canInstall: false,
};
const IDLE: UpdateState = {
  ...UNCONFIGURED,
  status: "idle",
  message: "Güncellemeleri denetleyebilirsin.",
  automatic: true,
  canCheck: true,
};

function fakeBridge(state: UpdateState = IDLE) {
  let listener: ((state: UpdateState) => void) | null = null;
  const bridge = {
    getUpdateState: vi.fn(async () => state),
    checkForUpdates: vi.fn(async () => state),
    setAutomaticUpdates: vi.fn(async (_enabled: boolean) => state),
    installUpdate: vi.fn(async () => undefined),
    onUpdateState: vi.fn((callback: (state: UpdateState) => void) => {
      listener = callback;
      return () => undefined;
    }),
  } satisfies UpdateBridge;
  return { bridge, emit: (next: UpdateState) => listener?.(next) };
}

function setUp(state?: UpdateState, closing = { value: false }) {
  const fake = fakeBridge(state);
  const panel = new UpdatePanel({ bridge: fake.bridge, isClosing: () => closing.value });
  document.body.replaceChildren(panel.element);
  const get = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
  return {
    ...fake,
    panel,
    closing,
    version: () => get("update-version").textContent,
    status: () => get("update-status").textContent,
    box: () => get<HTMLInputElement>("update-automatic"),
    check: () => get<HTMLButtonElement>("update-check"),
    install: () => get<HTMLButtonElement>("update-install"),
  };
}

beforeEach(() => document.body.replaceChildren());

describe("the update section", () => {
  it("starts loading, with everything disabled and install hidden", () => {
    const view = setUp();
    expect([view.version(), view.status()]).toEqual(["…", UPDATE_LOADING]);
    expect(view.box().checked && view.box().disabled).toBe(true);
    expect(view.check().disabled).toBe(true);
    expect(view.install().hidden && view.install().disabled).toBe(true);
  });

  it("shows an unconfigured build with the version, the message and nothing to do", async () => {
    const view = setUp(UNCONFIGURED);
    await view.panel.initialize();
    expect([view.version(), view.status()]).toEqual(["v0.6.9", UNCONFIGURED.message]);
    expect(view.box().checked).toBe(false);
    expect(view.box().disabled && view.check().disabled && view.install().hidden).toBe(true);
  });

  it("shows a downloaded update's install button and follows events", async () => {
    const view = setUp();
    await view.panel.initialize();
    expect(view.check().disabled || view.box().disabled).toBe(false);
    view.emit({ ...IDLE, status: "downloaded", message: "indirildi", canInstall: true });
    expect(view.install().hidden || view.install().disabled).toBe(false);
    expect(view.status()).toBe("indirildi");
    view.emit({ ...IDLE, status: "checking", message: "denetleniyor", canCheck: false });
    expect(view.check().disabled && view.install().hidden).toBe(true);
  });

  it("runs one action at a time and disables the controls meanwhile", async () => {
    const view = setUp();
    await view.panel.initialize();
    const answer = deferred<UpdateState>();
    view.bridge.checkForUpdates.mockReturnValueOnce(answer.promise);
    view.check().click();
    view.check().click();
    expect(view.bridge.checkForUpdates).toHaveBeenCalledTimes(1);
    expect(view.box().disabled && view.check().disabled).toBe(true);
    answer.resolve({ ...IDLE, message: "Yeni sürüm bulunamadı." });
    await vi.waitFor(() => expect(view.status()).toBe("Yeni sürüm bulunamadı."));
    expect(view.check().disabled).toBe(false);
  });

  it("shows its own failure text and puts a failed box change back", async () => {
    const view = setUp();
    await view.panel.initialize();
    view.bridge.setAutomaticUpdates.mockRejectedValueOnce(new Error("yerel ayrıntı"));
    view.box().checked = false;
    view.box().dispatchEvent(new Event("change"));
    await view.panel.prepareClose();
    expect(view.bridge.setAutomaticUpdates).toHaveBeenCalledWith(false);
    expect(view.status()).toBe(UPDATE_FAILED);
    expect(view.box().checked).toBe(true);
    view.bridge.installUpdate.mockRejectedValueOnce(
      new Error("Kurulmaya hazır bir güncelleme bulunamadı."),
    );
    view.emit({ ...IDLE, canInstall: true });
    view.install().click();
    await view.panel.prepareClose();
    expect(view.status()).toBe(UPDATE_FAILED);
  });

  it("neither acts nor redraws while the window closes, and waits for its action", async () => {
    const view = setUp();
    await view.panel.initialize();
    const answer = deferred<undefined>();
    view.bridge.installUpdate.mockReturnValueOnce(answer.promise);
    view.emit({ ...IDLE, canInstall: true });
    view.install().click();
    view.closing.value = true;
    let closed = false;
    const closing = view.panel.prepareClose().then(() => (closed = true));
    view.emit({ ...IDLE, message: "başka" });
    view.check().click();
    expect(view.bridge.checkForUpdates).not.toHaveBeenCalled();
    expect(view.status()).toBe(IDLE.message);
    await Promise.resolve();
    expect(closed).toBe(false);
    answer.resolve(undefined);
    await closing;
    expect(closed).toBe(true);
  });

  it("lets a close go on while a check runs, and shows how the check ended once it is aborted", async () => {
    const view = setUp();
    await view.panel.initialize();
    const answer = deferred<UpdateState>();
    view.bridge.checkForUpdates.mockReturnValueOnce(answer.promise);
    view.check().click();
    view.closing.value = true;
    // Settled within the microtasks that follow, before any timer: nothing is waited for.
    const closed = await Promise.race([
      view.panel.prepareClose().then(() => true),
      new Promise<boolean>((done) => setTimeout(() => done(false))),
    ]);
    expect(closed).toBe(true);
    // The close ended the download; the answer comes while the page still closes.
    const ended = { ...IDLE, status: "error" as const, message: "doğrulanamadı" };
    answer.resolve(ended);
    await vi.waitFor(() => expect(view.bridge.checkForUpdates).toHaveBeenCalledOnce());
    await new Promise((done) => setTimeout(done));
    expect(view.status()).toBe(IDLE.message);
    view.closing.value = false;
    view.panel.refresh();
    expect(view.status()).toBe("doğrulanamadı");
    expect(view.check().disabled).toBe(false);
  });
});
