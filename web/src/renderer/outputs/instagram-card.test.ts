// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeContext } from "../../../tests/fake-canvas-context";
import { InstagramCardPanel } from "./instagram-card";
import { TEXTS } from "./instagram-card-texts";
import { MAX_PHOTO_BYTES } from "./instagram-photo";
import { deferred } from "../../../tests/deferred";
import type { SaveOutcome } from "../../shell/bridge/checks";
import { lockControls } from "../app/control-lock";
import { PanelRegistry } from "../app/panel-registry";

let context: FakeContext;
let encoded: Blob | null;

beforeEach(() => {
  context = new FakeContext();
  encoded = new Blob([new Uint8Array([0xff, 0xd8, 0xff, 0xd9])], { type: "image/jpeg" });
  HTMLCanvasElement.prototype.getContext = (() => context) as never;
  HTMLCanvasElement.prototype.toBlob = function (callback: BlobCallback) {
    callback(encoded);
  };
  // jsdom's blobs cannot be read as buffers; WebKit's can.
  Blob.prototype.arrayBuffer ??= function (this: Blob) {
    return new Promise<ArrayBuffer>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.readAsArrayBuffer(this);
    });
  };
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.open = true;
  };
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.open = false;
    this.dispatchEvent(new Event("close"));
  };
});

afterEach(() => {
  document.body.replaceChildren();
  vi.unstubAllGlobals();
});

describe("the panel", () => {
  const field = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
  const status = () => document.querySelector(".instagram-card-status")!.textContent;
  const hint = () => document.querySelector(".instagram-card-hint")!.textContent;
  const saveButton = () => document.querySelector<HTMLButtonElement>(".instagram-card-save")!;

  function choose(panel: InstagramCardPanel, file: File) {
    const input = field<HTMLInputElement>("instagram-card-photo");
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    input.dispatchEvent(new Event("change"));
    return panel;
  }

  it("opens with the excerpt, notes a shortened text and saves the JPEG", async () => {
    const save = vi.fn(async () => ({ canceled: false, path: "/b/x.jpg" }));
    const panel = new InstagramCardPanel(save);
    panel.open({ title: "  Başlık ", text: `${"a".repeat(300)} ${"b".repeat(20)}`, credit: " K " });
    expect(panel.dialog.open).toBe(true);
    expect(field<HTMLInputElement>("instagram-card-title").value).toBe("Başlık");
    expect(field<HTMLTextAreaElement>("instagram-card-text").value).toBe("a".repeat(300));
    expect(hint()).toBe(TEXTS.shortened);
    saveButton().click();
    await vi.waitFor(() => expect(status()).toBe(TEXTS.saved));
    expect(save).toHaveBeenCalledWith(new Uint8Array([0xff, 0xd8, 0xff, 0xd9]), "Başlık");
    panel.open({ title: "b", text: "c", credit: "" }); // ignored while open
    expect(field<HTMLInputElement>("instagram-card-title").value).toBe("Başlık");
  });

  it("shows a failed or oversized encoding as a save failure", async () => {
    const save = vi.fn(async () => ({ canceled: false, path: "/b/x.jpg" }));
    const panel = new InstagramCardPanel(save);
    panel.open({ title: "a", text: "b", credit: "" });
    encoded = new Blob([new Uint8Array(8_000_001)], { type: "image/jpeg" });
    saveButton().click();
    await vi.waitFor(() => expect(status()).toBe(TEXTS.saveFailed));
    expect(save).not.toHaveBeenCalled();
    expect(saveButton().disabled).toBe(false);
  });

  it("keeps its controls disabled through a close and gives them back when it is given up", async () => {
    const saving = deferred<SaveOutcome>();
    const save = vi.fn(() => saving.promise);
    const panel = new InstagramCardPanel(save);
    const panels = new PanelRegistry();
    panels.register(panel);
    panel.open({ title: "a", text: "b", credit: "" });
    saveButton().click();
    await vi.waitFor(() => expect(save).toHaveBeenCalledOnce());
    expect(saveButton().textContent).toBe("Kaydediliyor…");
    // As the application closes: every control locked, then the panels told.
    const restore = lockControls();
    await panels.prepareClose();
    saving.reject(new Error("Pencere kapanıyor."));
    await vi.waitFor(() => expect(status()).toBe(TEXTS.saveFailed));
    const closeButton = document.querySelector<HTMLButtonElement>(".instagram-card-close")!;
    expect([saveButton().disabled, closeButton.disabled]).toEqual([true, true]);
    restore();
    panels.resumeAfterCloseFailure();
    expect(saveButton().textContent).toBe("JPG kaydet");
    expect([saveButton().disabled, closeButton.disabled]).toEqual([false, false]);
    expect(field<HTMLInputElement>("instagram-card-title").disabled).toBe(false);
  });

  it("disables saving while the card has an error", () => {
    const panel = new InstagramCardPanel(vi.fn());
    panel.open({ title: "a", text: "b", credit: "" });
    const text = field<HTMLTextAreaElement>("instagram-card-text");
    text.value = "b".repeat(1601);
    text.dispatchEvent(new Event("input"));
    expect(hint()).toBe(TEXTS.tooLong);
    expect(saveButton().disabled).toBe(true);
  });

  it("refuses photos by size and header before decoding them", async () => {
    const decode = vi.fn();
    vi.stubGlobal("createImageBitmap", decode);
    const panel = new InstagramCardPanel(vi.fn());
    panel.open({ title: "a", text: "b", credit: "" });
    const big = new File([], "büyük.jpg");
    Object.defineProperty(big, "size", { value: MAX_PHOTO_BYTES + 1 });
    big.arrayBuffer = vi.fn();
    choose(panel, big);
    await vi.waitFor(() => expect(status()).toBe(TEXTS.photoTooBig));
    expect(big.arrayBuffer).not.toHaveBeenCalled();
    choose(panel, new File([new TextEncoder().encode(`GIF89a${" ".repeat(30)}`)], "a.gif"));
    await vi.waitFor(() => expect(status()).toBe(TEXTS.photoUnreadable));
    const header = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 73, 72, 68, 82];
    const png = new Uint8Array([...header, 0, 0, 0x17, 0x70, 0, 0, 0x0f, 0xa1, 8, 6]);
    choose(panel, new File([png], "a.png"));
    await vi.waitFor(() => expect(status()).toBe(TEXTS.photoPixels));
    expect(decode).not.toHaveBeenCalled();
  });

  it("keeps only the latest of two photos that decode at once", async () => {
    const pending: Array<(bitmap: unknown) => void> = [];
    vi.stubGlobal(
      "createImageBitmap",
      vi.fn(() => new Promise((resolve) => pending.push(resolve))),
    );
    const panel = new InstagramCardPanel(vi.fn());
    panel.open({ title: "a", text: "b", credit: "" });
    const header = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 73, 72, 68, 82];
    const png = new Uint8Array([...header, 0, 0, 4, 0x38, 0, 0, 5, 0x46, 8, 6]);
    choose(panel, new File([png], "ilk.png"));
    choose(panel, new File([png], "ikinci.png"));
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    const first = { width: 1080, height: 1350, close: vi.fn() };
    const second = { width: 1080, height: 1350, close: vi.fn() };
    pending[1]!(second);
    pending[0]!(first);
    await vi.waitFor(() => expect(first.close).toHaveBeenCalled());
    expect(document.querySelector(".instagram-card-file")!.textContent).toBe("ikinci.png");
    expect(second.close).not.toHaveBeenCalled();
    panel.dialog.close();
    expect(second.close).toHaveBeenCalled();
  });
});
