import { describe, expect, it } from "vitest";
import { emptyAttribution } from "../../model/attribution";
import { recordContribution } from "../../model/attribution-recording";
import { makeDocument, recorded } from "../../../tests/document-fixtures";
import type { InstagramCardInput, InstagramCardPanel } from "./instagram-card";
import { openInstagramCard } from "./instagram-export";

// The AI wrote the first sentence only.
const text = "Yapay zekâ yazdı.  Ben yazdım.\n";
const written = recorded("w", "Yapay zekâ yazdı.", { modelAlias: "Asistan" });
const document = makeDocument(text, {
  title: "Yaz",
  origin: "created",
  attribution: recordContribution(emptyAttribution(), written, 0, written.text),
});

async function opened(selection: { index: number; length: number } | null) {
  const events: string[] = [];
  let input: InstagramCardInput | undefined;
  const card = { open: (value: InstagramCardInput) => (input = value) };
  await openInstagramCard(card as unknown as InstagramCardPanel, {
    flushWorkspace: async () => void events.push("flush"),
    activeDocument: () => (events.push("read"), document),
    selection: () => selection,
  });
  return { input, events };
}

describe("the Instagram export entry", () => {
  it.each([
    [
      "no selection: the whole text",
      null,
      "Yapay zekâ yazdı.  Ben yazdım.",
      "CorVellan ile oluşturuldu · AI katkısı (Asistan)",
    ],
    [
      "a selection, its credit over its own range",
      { index: 17, length: 13 },
      "Ben yazdım.",
      "CorVellan ile oluşturuldu",
    ],
    [
      "a selection of white space only: the whole text",
      { index: 17, length: 2 },
      "Yapay zekâ yazdı.  Ben yazdım.",
      "CorVellan ile oluşturuldu · AI katkısı (Asistan)",
    ],
  ] as const)("%s", async (_about, selection, excerpt, credit) => {
    const { input, events } = await opened(selection);
    expect(events).toEqual(["flush", "read"]);
    expect(input).toEqual({ title: "Yaz", text: excerpt, shortened: false, credit });
  });
});
