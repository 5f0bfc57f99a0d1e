// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { byId, documentOf, messageText, started } from "../../../tests/app-fixture";
import { startApplicationsOnFreshPages } from "../../../tests/started-applications";

startApplicationsOnFreshPages();
afterEach(() => vi.useRealTimers());

describe("the notice of an open", () => {
  const FILE_ERROR = "Dosya açılamadı. Asıl dosya değiştirilmedi.";
  const entries = () => byId("document-list").querySelectorAll<HTMLButtonElement>(".document-item");
  type Fake = Awaited<ReturnType<typeof started>>;
  const opens: [string, (fake: Fake) => void, string][] = [
    [
      "the warnings of an opened document",
      ({ openDocument }) =>
        openDocument.mockResolvedValueOnce({
          document: documentOf("c", [{ insert: "Üç\n" }]),
          warnings: ["Biçim yaklaşık aktarıldı."],
        }),
      "Biçim yaklaşık aktarıldı.",
    ],
    [
      "the refusal of an open",
      ({ openDocument }) => openDocument.mockRejectedValueOnce(new Error(FILE_ERROR)),
      `İşlem tamamlanamadı. ${FILE_ERROR}`,
    ],
  ];
  const nexts: [string, () => void, boolean][] = [
    ["goes when another document is chosen in the sidebar", () => entries()[1]!.click(), false],
    ["goes when a new document is made", () => byId("new-document").click(), false],
    ["goes when the next open begins", () => byId("open-document").click(), false],
    [
      "stays while the document shown is chosen again",
      () => byId("document-list").querySelector<HTMLButtonElement>(".is-active")!.click(),
      true,
    ],
  ];
  it.each(
    opens.flatMap(([about, make, text]) =>
      nexts.map((next) => [about, ...next, make, text] as const),
    ),
  )("%s: %s", async (_about, _next, act, stays, make, text) => {
    const fake = await started({
      version: 1,
      activeId: "a",
      documents: [documentOf("a", [{ insert: "Bir\n" }]), documentOf("b", [{ insert: "İki\n" }])],
    });
    make(fake);
    byId<HTMLButtonElement>("open-document").click();
    await vi.waitFor(() => expect(messageText()).toBe(text));
    const shown = fake.app.activeDocument().id;
    const opened = fake.openDocument.mock.calls.length;
    const moved = () =>
      fake.app.activeDocument().id !== shown || fake.openDocument.mock.calls.length > opened;
    act();
    if (!stays) await vi.waitFor(() => expect(moved()).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(messageText()).toBe(stays ? text : null);
  });
});
