// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import { makeDocument } from "../../../tests/document-fixtures";
import "../../../tests/jsdom-layout";
import { everyConstructDocument } from "../../../tests/output-fixtures";
import { renderBloggerDocument } from "../../model/print-document";
import { sourcePrefix } from "../../model/print-markup";
import type { Blog, BloggerStatus, PostReceipt } from "../../shell/bridge/blogger-checks";
import { BloggerPanel, BLOGGER_TEXTS as T } from "./blogger-panel";

const ONE: Blog = { id: "11", name: "Günlük", url: "https://gunluk.blogspot.com/" };
const TWO: Blog = { id: "22", name: "Notlar", url: "https://www.notlar.example/" };
const CONNECTED: BloggerStatus = { configured: true, connected: true };
const OFFLINE: BloggerStatus = { configured: true, connected: false };

/** Blogger calls answering a connected account with one blog, each a mock. */
function fakeCalls(blogs: Blog[] = [ONE], status: BloggerStatus = CONNECTED) {
  return {
    status: vi.fn(async () => status),
    connect: vi.fn(async () => CONNECTED),
    cancelConnect: vi.fn(async () => undefined),
    disconnect: vi.fn(async () => undefined),
    listBlogs: vi.fn(async () => blogs),
    submit: vi.fn(async (_post: unknown, publish: boolean): Promise<PostReceipt> => ({
      postId: "5",
      status: publish ? "LIVE" : "DRAFT",
    })),
    openPost: vi.fn(async (_blogId: string, _postId: string) => undefined),
  };
}

const byId = <E extends HTMLElement = HTMLButtonElement>(id: string) =>
  document.getElementById(id) as E;
const click = (id: string) => byId(id).click();
const statusText = () => byId("blogger-status").textContent;

/** The controls as the user sees them: hidden, disabled and texts. */
function controls() {
  const state = (id: string) => {
    const button = byId(id);
    return button.hidden ? "hidden" : button.disabled ? "disabled" : "enabled";
  };
  return {
    hint: byId("blogger-hint").textContent,
    connect: `${state("blogger-connect")} ${byId("blogger-connect").textContent}`,
    disconnect: state("blogger-disconnect"),
    choice: byId<HTMLSelectElement>("blogger-target").disabled ? "disabled" : "enabled",
    save: state("blogger-save"),
    publish: state("blogger-publish"),
    openPost: state("blogger-open-post"),
    close: state("blogger-close"),
  };
}

function choose(value: string) {
  const choice = byId<HTMLSelectElement>("blogger-target");
  choice.value = value;
  choice.dispatchEvent(new Event("change"));
}

afterEach(() => {
  document.body.replaceChildren();
});

describe("the Blogger dialog", () => {
  it("is built with its parts, names and live region, empty before the first status", () => {
    const panel = new BloggerPanel(fakeCalls());
    const dialog = panel.dialog;
    expect(dialog.parentElement).toBe(document.body);
    expect(dialog.className).toBe("blogger-dialog");
    expect(dialog.getAttribute("aria-labelledby")).toBe("blogger-heading");
    expect(byId("blogger-heading").tagName).toBe("H2");
    expect(byId("blogger-heading").textContent).toBe("Blogger’da yayınla");
    expect(byId("blogger-close").getAttribute("aria-label")).toBe("Pencereyi kapat");
    expect(byId("blogger-close").className).toBe("icon-button");
    const section = dialog.querySelector("section.blogger-preview")!;
    expect(section.getAttribute("aria-label")).toBe("Gönderilecek yazı");
    expect(byId("blogger-preview-title").tagName).toBe("H3");
    expect(byId("blogger-status").getAttribute("role")).toBe("status");
    expect(byId("blogger-status").getAttribute("aria-live")).toBe("polite");
    expect(dialog.querySelector("label.field-label")!.getAttribute("for")).toBe("blogger-target");
    expect(byId("blogger-confirm").hidden).toBe(true);
    expect(byId("blogger-confirm").className).toBe("blogger-actions");
    expect(
      [...dialog.querySelectorAll("button")].map((b) => [b.id, b.className, b.textContent]),
    ).toEqual([
      ["blogger-close", "icon-button", "×"],
      ["blogger-connect", "small-button", "Google hesabını bağla"],
      ["blogger-disconnect", "text-button", "Bağlantıyı kes"],
      ["blogger-no", "small-button", "Vazgeç"],
      ["blogger-yes", "primary-button", "Herkese açık yayınla"],
      ["blogger-open-post", "text-button", "Yazıyı aç ↗"],
      ["blogger-save", "small-button", "Blogger’da taslak kaydet"],
      ["blogger-publish", "primary-button", "Yayınla…"],
    ]);
    expect(controls()).toEqual({
      hint: "",
      connect: `disabled ${T.connect}`,
      disconnect: "hidden",
      choice: "disabled",
      save: "disabled",
      publish: "disabled",
      openPost: "hidden",
      close: "enabled",
    });
  });

  it.each([
    [
      "not configured",
      { configured: false, connected: false },
      [ONE],
      {
        hint: T.notConfigured,
        connect: `disabled ${T.connect}`,
        disconnect: "hidden",
        choice: "disabled",
        save: "disabled",
        publish: "disabled",
        status: "",
      },
    ],
    [
      "configured, not connected",
      OFFLINE,
      [ONE],
      {
        hint: "",
        connect: `enabled ${T.connect}`,
        disconnect: "hidden",
        choice: "disabled",
        save: "disabled",
        publish: "disabled",
        status: "",
      },
    ],
    [
      "connected to one blog",
      CONNECTED,
      [ONE],
      {
        hint: "gunluk.blogspot.com · Tellora etiketi",
        connect: `hidden ${T.connect}`,
        disconnect: "enabled",
        choice: "enabled",
        save: "enabled",
        publish: "enabled",
        status: "",
      },
    ],
    [
      "connected to two blogs",
      CONNECTED,
      [ONE, TWO],
      {
        hint: "",
        connect: `hidden ${T.connect}`,
        disconnect: "enabled",
        choice: "enabled",
        save: "disabled",
        publish: "disabled",
        status: "",
      },
    ],
    [
      "connected without blogs",
      CONNECTED,
      [],
      {
        hint: "",
        connect: `hidden ${T.connect}`,
        disconnect: "enabled",
        choice: "enabled",
        save: "disabled",
        publish: "disabled",
        status: T.noBlogs,
      },
    ],
  ])("sets the controls %s", async (_about, status, blogs, expected) => {
    const calls = fakeCalls(blogs, status);
    const panel = new BloggerPanel(calls);
    await panel.open(makeDocument());
    const { hint, connect, disconnect, choice, save, publish } = controls();
    expect({ hint, connect, disconnect, choice, save, publish, status: statusText() }).toEqual(
      expected,
    );
    expect(calls.listBlogs).toHaveBeenCalledTimes(status.connected ? 1 : 0);
    expect([...byId<HTMLSelectElement>("blogger-target").options].map((o) => o.text)).toEqual([
      "Blog seç",
      ...(status.connected ? blogs.map((blog) => blog.name) : []),
    ]);
  });

  it("shows the projection: the title as text and the body as markup", async () => {
    const record = makeDocument("<img src=x onerror=alert(1)> metin\n", {
      title: "  <b>Başlık</b>  ",
    });
    const panel = new BloggerPanel(fakeCalls());
    await panel.open(record);
    expect(panel.dialog.open).toBe(true);
    expect(byId("blogger-preview-title").textContent).toBe("<b>Başlık</b>");
    expect(byId("blogger-preview-body").innerHTML).toBe(renderBloggerDocument(record).html);
    expect(byId("blogger-preview-body").querySelector("img")).toBeNull();
  });

  it("does not open for a document the projection refuses", () => {
    const panel = new BloggerPanel(fakeCalls());
    const record = makeDocument("a\n", { title: "x".repeat(201) });
    expect(() => panel.open(record)).toThrow("Yazdırılacak belge başlığı geçersiz.");
    expect(panel.dialog.open).toBe(false);
  });

  it("ignores a second operation while one runs, and cannot be closed meanwhile", async () => {
    const calls = fakeCalls();
    const listed = deferred<Blog[]>();
    calls.listBlogs.mockReturnValueOnce(listed.promise);
    const panel = new BloggerPanel(calls);
    const opening = panel.open(makeDocument());
    await vi.waitFor(() => expect(calls.listBlogs).toHaveBeenCalled());
    void panel.open(makeDocument("İkinci\n"));
    expect(calls.status).toHaveBeenCalledTimes(1);
    expect(byId("blogger-preview-body").textContent).toContain("İkinci");
    expect(controls()).toMatchObject({
      close: "disabled",
      save: "disabled",
      disconnect: "disabled",
    });
    const escape = new Event("cancel", { cancelable: true });
    panel.dialog.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    click("blogger-close");
    expect(panel.dialog.open).toBe(true);
    listed.resolve([ONE]);
    await opening;
    expect(controls()).toMatchObject({ close: "enabled", save: "enabled" });
    const idle = new Event("cancel", { cancelable: true });
    panel.dialog.dispatchEvent(idle);
    expect(idle.defaultPrevented).toBe(false);
    click("blogger-close");
    expect(panel.dialog.open).toBe(false);
  });

  it("connects, cancels through the same button and chooses the only blog", async () => {
    const calls = fakeCalls([ONE], OFFLINE);
    const connected = deferred<BloggerStatus>();
    calls.connect.mockReturnValueOnce(connected.promise);
    const panel = new BloggerPanel(calls);
    await panel.open(makeDocument());
    click("blogger-connect");
    expect(statusText()).toBe(T.waitingForBrowser);
    expect(controls()).toMatchObject({
      connect: `enabled ${T.cancelConnect}`,
      close: "disabled",
      save: "disabled",
    });
    click("blogger-connect");
    expect(calls.cancelConnect).toHaveBeenCalledTimes(1);
    expect(calls.connect).toHaveBeenCalledTimes(1);
    connected.reject(new Error("Google bağlantısı iptal edildi veya süresi doldu."));
    await vi.waitFor(() => expect(controls().close).toBe("enabled"));
    expect(statusText()).toBe("Google bağlantısı iptal edildi veya süresi doldu.");
    expect(controls().connect).toBe(`enabled ${T.connect}`);
    click("blogger-connect");
    await vi.waitFor(() => expect(controls().disconnect).toBe("enabled"));
    expect(statusText()).toBe("");
    expect(byId<HTMLSelectElement>("blogger-target").value).toBe("11");
    expect(controls().hint).toBe("gunluk.blogspot.com · Tellora etiketi");
  });

  it("keeps the status, blogs and options when a later status or list fails", async () => {
    const calls = fakeCalls([ONE, TWO]);
    const panel = new BloggerPanel(calls);
    await panel.open(makeDocument());
    choose("22");
    calls.listBlogs.mockRejectedValueOnce(new Error("Blogger’da başka bir işlem sürüyor."));
    await panel.open(makeDocument());
    expect(statusText()).toBe("Blogger’da başka bir işlem sürüyor.");
    expect([...byId<HTMLSelectElement>("blogger-target").options].map((o) => o.value)).toEqual([
      "",
      "11",
      "22",
    ]);
    expect(controls()).toMatchObject({
      hint: "www.notlar.example · Tellora etiketi",
      save: "enabled",
    });
    calls.status.mockRejectedValueOnce("not an error");
    await panel.open(makeDocument());
    expect(statusText()).toBe("Blogger işlemi tamamlanamadı.");
    expect(byId<HTMLSelectElement>("blogger-target").value).toBe("22");
    expect(controls().disconnect).toBe("enabled");
  });

  it("keeps the chosen blog across openings while it is listed", async () => {
    const calls = fakeCalls([ONE, TWO]);
    const panel = new BloggerPanel(calls);
    await panel.open(makeDocument());
    expect(byId<HTMLSelectElement>("blogger-target").value).toBe("");
    choose("22");
    await panel.open(makeDocument());
    expect(byId<HTMLSelectElement>("blogger-target").value).toBe("22");
    calls.listBlogs.mockResolvedValueOnce([ONE]);
    await panel.open(makeDocument());
    expect(byId<HTMLSelectElement>("blogger-target").value).toBe("11");
  });

  it("saves a draft with the projection and the one label", async () => {
    const calls = fakeCalls();
    const record = makeDocument("Merhaba\n", { id: "belge-7", title: " Yazı " });
    const panel = new BloggerPanel(calls);
    await panel.open(record);
    const sent = deferred<PostReceipt>();
    calls.submit.mockReturnValueOnce(sent.promise);
    click("blogger-save");
    expect(statusText()).toBe(T.saving);
    sent.resolve({ postId: "5", status: "DRAFT" });
    await vi.waitFor(() => expect(statusText()).toBe(T.draftSaved));
    const [post, publish] = calls.submit.mock.calls[0]!;
    expect(Object.keys(post as object)).toEqual([
      "blogId",
      "documentId",
      "title",
      "content",
      "labels",
    ]);
    expect(post).toEqual({
      blogId: "11",
      documentId: "belge-7",
      title: "Yazı",
      content: renderBloggerDocument(record).html,
      labels: ["Tellora"],
    });
    expect(publish).toBe(false);
    expect(controls()).toMatchObject({ save: "enabled", publish: "enabled", openPost: "hidden" });
  });

  it("confirms before publishing and fails when Blogger leaves a draft", async () => {
    const calls = fakeCalls();
    const panel = new BloggerPanel(calls);
    await panel.open(makeDocument("a\n", { title: "Gün" }));
    click("blogger-publish");
    expect(byId("blogger-confirm").hidden).toBe(false);
    expect(byId("blogger-actions").hidden).toBe(true);
    expect(byId("blogger-confirm-text").textContent).toBe(
      "“Gün” yazısı gunluk.blogspot.com adresinde herkese açık olacak.",
    );
    expect(document.activeElement).toBe(byId("blogger-no"));
    click("blogger-no");
    expect(byId("blogger-confirm").hidden).toBe(true);
    expect(byId("blogger-actions").hidden).toBe(false);
    expect(document.activeElement).toBe(byId("blogger-publish"));
    expect(calls.submit).not.toHaveBeenCalled();
    calls.submit.mockResolvedValueOnce({ postId: "5", status: "DRAFT" });
    click("blogger-publish");
    click("blogger-yes");
    expect(byId("blogger-confirm").hidden).toBe(true);
    expect(statusText()).toBe(T.publishing);
    await vi.waitFor(() => expect(statusText()).toBe(T.leftAsDraft));
    expect(calls.submit.mock.calls[0]![1]).toBe(true);
    expect(controls()).toMatchObject({ publish: "enabled", save: "enabled", openPost: "hidden" });
  });

  it("ends sending after a LIVE receipt until another blog is chosen", async () => {
    const calls = fakeCalls([ONE, TWO]);
    const panel = new BloggerPanel(calls);
    await panel.open(makeDocument());
    choose("11");
    click("blogger-publish");
    click("blogger-yes");
    await vi.waitFor(() => expect(statusText()).toBe(T.live));
    expect(controls()).toMatchObject({
      save: "disabled",
      publish: "disabled",
      openPost: "enabled",
    });
    expect(byId("blogger-yes").disabled).toBe(true);
    click("blogger-open-post");
    await vi.waitFor(() => expect(controls().close).toBe("enabled"));
    expect(calls.openPost).toHaveBeenCalledWith("11", "5");
    choose("22");
    expect(controls()).toMatchObject({ save: "enabled", openPost: "hidden" });
    choose("11");
    expect(controls()).toMatchObject({ save: "enabled", publish: "enabled", openPost: "hidden" });
  });

  it("offers no post to open without the bridge's openPost", async () => {
    const { openPost: _openPost, ...calls } = fakeCalls();
    const panel = new BloggerPanel(calls);
    await panel.open(makeDocument());
    click("blogger-publish");
    click("blogger-yes");
    await vi.waitFor(() => expect(statusText()).toBe(T.live));
    expect(controls().openPost).toBe("hidden");
  });

  it("forgets the receipt on a new opening", async () => {
    const panel = new BloggerPanel(fakeCalls());
    await panel.open(makeDocument());
    click("blogger-publish");
    click("blogger-yes");
    await vi.waitFor(() => expect(statusText()).toBe(T.live));
    await panel.open(makeDocument());
    expect(controls()).toMatchObject({ save: "enabled", openPost: "hidden" });
  });

  it("disconnects: the choice is emptied and disabled", async () => {
    const calls = fakeCalls();
    const panel = new BloggerPanel(calls);
    await panel.open(makeDocument());
    calls.status.mockResolvedValueOnce(OFFLINE);
    click("blogger-disconnect");
    await vi.waitFor(() => expect(statusText()).toBe(T.disconnected));
    expect([...byId<HTMLSelectElement>("blogger-target").options].map((o) => o.value)).toEqual([
      "",
    ]);
    expect(controls()).toMatchObject({
      hint: "",
      connect: `enabled ${T.connect}`,
      disconnect: "hidden",
      choice: "disabled",
      save: "disabled",
    });
  });

  it("moves the focus to a source note without following any preview link", async () => {
    const record = everyConstructDocument("footnote");
    const panel = new BloggerPanel(fakeCalls());
    await panel.open(record);
    const prefix = sourcePrefix(record.id);
    const body = byId("blogger-preview-body");
    const marker = body.querySelector<HTMLAnchorElement>(`a[href="#${prefix}-note-1"]`)!;
    const note = body.querySelector<HTMLElement>(`[id="${prefix}-note-1"]`)!;
    const scrolled = vi.fn();
    // jsdom lays nothing out and has no scrolling.
    Element.prototype.scrollIntoView = scrolled;
    const press = new MouseEvent("click", { bubbles: true, cancelable: true });
    marker.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(note);
    expect(note.tabIndex).toBe(-1);
    expect(scrolled).toHaveBeenCalledWith({ block: "nearest", inline: "nearest" });
    const back = body.querySelector<HTMLAnchorElement>(`a[href="#${prefix}-ref-1"]`)!;
    back.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    expect(document.activeElement?.id).toBe(`${prefix}-ref-1`);
    const outside = body.querySelector<HTMLAnchorElement>('a[href^="https:"]')!;
    for (const kind of ["click", "auxclick"]) {
      const event = new MouseEvent(kind, { bubbles: true, cancelable: true, button: 1 });
      outside.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
    expect(document.activeElement?.id).toBe(`${prefix}-ref-1`);
  });

  it.each([
    ["a leading zero", "-note-01"],
    ["note zero", "-note-0"],
    ["another kind", "-popup-1"],
  ])("does not focus a target with %s", async (_about, suffix) => {
    const record = everyConstructDocument("footnote");
    const panel = new BloggerPanel(fakeCalls());
    await panel.open(record);
    const body = byId("blogger-preview-body");
    const id = `${sourcePrefix(record.id)}${suffix}`;
    body.append(
      Object.assign(document.createElement("a"), { href: `#${id}`, textContent: "x" }),
      Object.assign(document.createElement("span"), { id }),
    );
    const link = body.querySelector<HTMLAnchorElement>(`a[href="#${id}"]`)!;
    link.click();
    expect(document.activeElement).toBe(document.body);
  });

  it("keeps every control disabled while the window closes, and resumes by its state", async () => {
    let closing = false;
    const calls = fakeCalls([ONE], OFFLINE);
    const connected = deferred<BloggerStatus>();
    calls.connect.mockReturnValueOnce(connected.promise);
    const panel = new BloggerPanel(calls, () => closing);
    await panel.open(makeDocument());
    click("blogger-connect");
    closing = true;
    for (const control of panel.dialog.querySelectorAll("button, select")) {
      (control as HTMLButtonElement).disabled = true;
    }
    connected.resolve(CONNECTED);
    await vi.waitFor(() => expect(calls.listBlogs).toHaveBeenCalled());
    await vi.waitFor(() => expect(controls().disconnect).toBe("disabled"));
    expect(
      [...panel.dialog.querySelectorAll<HTMLButtonElement>("button, select")].every(
        (control) => control.disabled,
      ),
    ).toBe(true);
    closing = false;
    panel.refresh();
    expect(controls()).toMatchObject({
      disconnect: "enabled",
      choice: "enabled",
      save: "enabled",
      close: "enabled",
    });
  });
});
