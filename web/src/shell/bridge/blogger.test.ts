// The Blogger family: refusals before anything is sent, the filter of native failure texts
// (with the shared vectors of every native Blogger message) and the answer checks at their
// limits.

import { describe, expect, it } from "vitest";
import vectors from "../../../../tests/vectors/blogger-messages.json";
import { open } from "../../../tests/fake-bridge";
import { NativeMessage } from "./frame";
import {
  BLOGGER_ERROR,
  bloggerMessage,
  bloggerReceipt,
  bloggerStatus,
  bloggerUrl,
  blogList,
} from "./blogger-checks";

const outcome = (run: () => unknown): unknown => {
  try {
    return run();
  } catch (error) {
    return error instanceof Error ? error.message : error;
  }
};

const BLOG = { id: "123", name: "Günlük", url: "https://gunluk.blogspot.com/" };
/** An https address of exactly `units` UTF-16 units. */
const urlOf = (units: number) => {
  const head = "https://a.example/";
  return head + "p".repeat(units - head.length);
};

describe("the filter of native failure texts", () => {
  it.each(vectors.messages.map((c) => [c.about, c.text] as const))(
    "shows every native message unchanged: %s",
    (_about, text) => {
      expect(bloggerMessage(text)).toBe(text);
    },
  );

  it.each<readonly [string, unknown]>([
    ...vectors.refused.map((c) => [c.about, c.text] as const),
    ["301 code points", "ğ".repeat(300) + "a"],
    ["301 code points of astral letters", "𝒜".repeat(301)],
    ["an object", { message: "Blogger’da başka bir işlem sürüyor." }],
    ["an error", new Error("Blogger’da başka bir işlem sürüyor.")],
    ["undefined", undefined],
    ["a tab", "Blogger\tişlemi"],
    ["a digit of another kind", "Blogger ½"],
  ])("gives the generic text for %s", (_about, error) => {
    expect(bloggerMessage(error)).toBe(BLOGGER_ERROR);
  });

  it("counts code points, so 300 astral letters pass", () => {
    expect(bloggerMessage("ğ".repeat(300))).toBe("ğ".repeat(300));
    expect(bloggerMessage("𝒜".repeat(300))).toBe("𝒜".repeat(300));
    expect(bloggerMessage("Здравствуйте, мир – ١٢٣ — 'x'?")).toBe("Здравствуйте, мир – ١٢٣ — 'x'?");
  });
});

describe("the answer checks", () => {
  it.each([
    [
      { configured: true, connected: false },
      { configured: true, connected: false },
    ],
    [
      { connected: true, configured: true, extra: 1 },
      { configured: true, connected: true },
    ],
    [{ configured: true }, BLOGGER_ERROR],
    [{ configured: "true", connected: false }, BLOGGER_ERROR],
    [[true, false], BLOGGER_ERROR],
    [null, BLOGGER_ERROR],
  ])("status %j", (value, expected) => {
    expect(outcome(() => bloggerStatus(value))).toEqual(expected);
  });

  it.each([
    ["2,048 units", urlOf(2048), urlOf(2048)],
    ["2,049 units", urlOf(2049), BLOGGER_ERROR],
    ["a default port, dropped", "https://x.example:443/a", "https://x.example/a"],
    ["an explicit port", "https://x.example:8443/", BLOGGER_ERROR],
    ["http", "http://x.example/", BLOGGER_ERROR],
    ["a user name", "https://ali@x.example/", BLOGGER_ERROR],
    ["a password", "https://:pw@x.example/", BLOGGER_ERROR],
    ["a relative address", "/yazi", BLOGGER_ERROR],
    ["no address", "https://", BLOGGER_ERROR],
    ["a number", 5, BLOGGER_ERROR],
    ["a normalised host", "https://GUNLUK.Example", "https://gunluk.example/"],
  ])("address with %s", (_about, value, expected) => {
    expect(outcome(() => bloggerUrl(value))).toBe(expected);
  });

  it.each([
    ["200 blogs", Array.from({ length: 200 }, () => BLOG), 200],
    ["201 blogs", Array.from({ length: 201 }, () => BLOG), BLOGGER_ERROR],
    ["a name of 200 units", [{ ...BLOG, name: "a".repeat(200) }], 1],
    ["a name of 201 units", [{ ...BLOG, name: "a".repeat(201) }], BLOGGER_ERROR],
    ["a blank name", [{ ...BLOG, name: " \u00a0" }], BLOGGER_ERROR],
    ["a name of U+FEFF", [{ ...BLOG, name: "\ufeff" }], BLOGGER_ERROR],
    ["a negative id of 24 digits", [{ ...BLOG, id: "-" + "9".repeat(24) }], 1],
    ["an id of 25 digits", [{ ...BLOG, id: "9".repeat(25) }], BLOGGER_ERROR],
    ["an id with a letter", [{ ...BLOG, id: "12a" }], BLOGGER_ERROR],
    ["an address with a port", [{ ...BLOG, url: "https://x.example:8080/" }], BLOGGER_ERROR],
    ["an http address", [{ ...BLOG, url: "http://x.example/" }], BLOGGER_ERROR],
    ["an address of 2,049 units", [{ ...BLOG, url: urlOf(2049) }], BLOGGER_ERROR],
    ["an object", { blogs: [BLOG] }, BLOGGER_ERROR],
    ["a null entry", [null], BLOGGER_ERROR],
  ])("blog list with %s", (_about, value, expected) => {
    const result = outcome(() => blogList(value));
    expect(Array.isArray(result) ? result.length : result).toBe(expected);
  });

  it("rebuilds blogs from their three keys", () => {
    expect(blogList([{ ...BLOG, extra: "x", url: "https://Gunluk.Blogspot.com" }])).toEqual([
      { id: "123", name: "Günlük", url: "https://gunluk.blogspot.com/" },
    ]);
  });

  it.each([
    ["no address", {}, { postId: "7", status: "DRAFT" }],
    ["null", { url: null }, { postId: "7", status: "DRAFT" }],
    ["false", { url: false }, { postId: "7", status: "DRAFT" }],
    ["0", { url: 0 }, { postId: "7", status: "DRAFT" }],
    ["the empty text", { url: "" }, { postId: "7", status: "DRAFT" }],
    [
      "an address",
      { url: "https://g.example/2024/yazi.html" },
      { postId: "7", status: "DRAFT", url: "https://g.example/2024/yazi.html" },
    ],
    ["an http address", { url: "http://g.example/" }, BLOGGER_ERROR],
    ["true", { url: true }, BLOGGER_ERROR],
    ["1", { url: 1 }, BLOGGER_ERROR],
    ["a space", { url: " " }, BLOGGER_ERROR],
    ["status SCHEDULED", { status: "SCHEDULED" }, BLOGGER_ERROR],
    ["status live", { status: "live" }, BLOGGER_ERROR],
    ["a numeric post id", { postId: 7 }, BLOGGER_ERROR],
  ])("receipt with %s", (_about, change, expected) => {
    expect(outcome(() => bloggerReceipt({ postId: "7", status: "DRAFT", ...change }))).toEqual(
      expected,
    );
  });
});

describe("the Blogger calls", () => {
  it("sends the post and ids unchanged and checks the answers", async () => {
    const post = { blogId: "x", documentId: "", title: 5, labels: "no" };
    const bridge = await open({
      blogger_status: () => ({ configured: true, connected: true }),
      blogger_submit: () => ({ postId: "9", status: "LIVE", url: "https://b.example/p" }),
      blogger_open_post: () => null,
      blogger_list_blogs: () => [BLOG, { ...BLOG, url: "http://x.example/" }],
    });
    const { blogger } = bridge.api;
    expect(await blogger.status()).toEqual({ configured: true, connected: true });
    expect(await blogger.submit(post, true)).toEqual({
      postId: "9",
      status: "LIVE",
      url: "https://b.example/p",
    });
    await blogger.openPost("bad id", "");
    await expect(blogger.listBlogs()).rejects.toThrow(new Error(BLOGGER_ERROR));
    expect(bridge.argsOf("blogger_submit")).toEqual([{ post, publish: true }]);
    expect(bridge.argsOf("blogger_open_post")).toEqual([{ blogId: "bad id", postId: "" }]);
    expect(bridge.argsOf("blogger_status")).toEqual([{}]);
  });

  it("passes native texts through the filter", async () => {
    const bridge = await open({
      blogger_connect: () => {
        throw "Google bağlantısı iptal edildi veya süresi doldu.";
      },
      blogger_disconnect: () => {
        throw "Hata: anahtarlık";
      },
      blogger_status: () => {
        throw new NativeMessage("Blogger’da başka bir işlem sürüyor.");
      },
      blogger_list_blogs: () => {
        throw new Error("Blogger’da başka bir işlem sürüyor.");
      },
    });
    await expect(bridge.api.blogger.status()).rejects.toThrow(
      new Error("Blogger’da başka bir işlem sürüyor."),
    );
    // Only the transport's own rejection carries a native text.
    await expect(bridge.api.blogger.listBlogs()).rejects.toThrow(new Error(BLOGGER_ERROR));
    await expect(bridge.api.blogger.connect()).rejects.toThrow(
      new Error("Google bağlantısı iptal edildi veya süresi doldu."),
    );
    await expect(bridge.api.blogger.disconnect()).rejects.toThrow(new Error(BLOGGER_ERROR));
  });

  it("refuses all but the cancel during a close, sending nothing", async () => {
    const bridge = await open({ blogger_cancel_connect: () => null });
    bridge.api.onBeforeClose(() => new Promise(() => undefined));
    bridge.emit("tellora:before-close", 3);
    const { blogger } = bridge.api;
    for (const call of [
      () => blogger.status(),
      () => blogger.connect(),
      () => blogger.disconnect(),
      () => blogger.listBlogs(),
      () => blogger.submit({}, false),
      () => blogger.openPost("1", "2"),
    ]) {
      await expect(call()).rejects.toThrow(new Error(BLOGGER_ERROR));
    }
    await blogger.cancelConnect();
    expect(bridge.commands()).toEqual(["blogger_cancel_connect"]);
    bridge.emit("tellora:close-aborted");
    await expect(blogger.status()).rejects.toThrow(new Error(BLOGGER_ERROR));
    expect(bridge.commands()).toEqual(["blogger_cancel_connect", "blogger_status"]);
  });

  it("refuses every call after disposal with the Blogger text, sending nothing", async () => {
    const bridge = await open({ blogger_cancel_connect: () => null });
    bridge.dispose();
    await expect(bridge.api.blogger.cancelConnect()).rejects.toThrow(new Error(BLOGGER_ERROR));
    await expect(bridge.api.blogger.status()).rejects.toThrow(new Error(BLOGGER_ERROR));
    expect(bridge.commands()).toEqual([]);
  });
});
