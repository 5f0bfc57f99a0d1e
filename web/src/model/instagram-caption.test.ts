import { describe, expect, it } from "vitest";
import { emptyAttribution, type Attribution } from "./attribution";
import { recordContribution } from "./attribution-recording";
import type { Document } from "./document-codec";
import { OVER_LIMIT, planInstagramCaption } from "./instagram-caption";
import { codePointLength } from "./text-rules";
import { makeDocument, recorded } from "../../tests/document-fixtures";

const CREDIT = "CorVellan ile düzenlendi";

/** An imported document without title: the caption is the body, a blank line and the credit. */
function untitled(text: string, extra: Partial<Document> = {}): Document {
  return makeDocument(text, { title: "", origin: "imported", ...extra });
}

describe("planInstagramCaption", () => {
  it("refuses a document of white space", () => {
    expect(() => planInstagramCaption(makeDocument(" \n\t\n"))).toThrow(
      "Instagram açıklaması için önce bir metin yaz.",
    );
  });

  it("answers a short text whole with its title and credit", () => {
    const text = "Kısa metin ".repeat(13) + "son.";
    const plan = planInstagramCaption(
      makeDocument(`  ${text}\n`, { title: " Başlık ", origin: "created" }),
    );
    expect(plan).toEqual({
      caption: `Başlık\n\n${text}\n\nCorVellan ile oluşturuldu`,
      start: 2,
      end: 2 + text.length,
      characters: codePointLength(`Başlık\n\n${text}\n\nCorVellan ile oluşturuldu`),
      truncated: false,
    });
  });

  it.each([
    [
      "a first line that is the title",
      "Başlık\nMetin devam ediyor.\n",
      "Başlık\nMetin devam ediyor.",
    ],
    [
      "a first line that goes on after the title",
      "Başlık ve devamı\nMetin.\n",
      "Başlık\n\nBaşlık ve devamı\nMetin.",
    ],
  ])("with %s", (_, text, body) => {
    expect(planInstagramCaption(makeDocument(text)).caption).toBe(`${body}\n\n${CREDIT}`);
  });

  // The credit and its blank line take 26 code points, so bodies of 2,173, 2,174 and 2,175
  // code points make captions of 2,199, 2,200 and 2,201.
  it.each([
    ["an emoji with a modifier", "👍🏽"],
    ["a letter with a combining mark", "e\u0301"],
  ])("fits 2,199 and 2,200 code points and cuts 2,201 before %s", (_, last) => {
    for (const body of [2173, 2174]) {
      const text = `${"a".repeat(body - 3)} ${last}`;
      const plan = planInstagramCaption(untitled(`${text}\n`));
      expect(plan.characters).toBe(body + 26);
      expect(plan).toMatchObject({ caption: `${text}\n\n${CREDIT}`, truncated: false });
    }
    const plan = planInstagramCaption(untitled(`${"a".repeat(2172)} ${last}\n`));
    expect(plan).toMatchObject({ end: 2172, characters: 2198, truncated: true });
  });

  it("cuts a word longer than the budget between graphemes", () => {
    const plan = planInstagramCaption(untitled(`${"e\u0301".repeat(1100)}\n`));
    expect(plan).toMatchObject({ end: 2174, characters: 2200, truncated: true });
    const emoji = planInstagramCaption(untitled(`${"👍🏽".repeat(1200)}\n`));
    expect(emoji.end % 4).toBe(0);
    expect(emoji.characters).toBe(2200);
  });

  it("cuts a long text at the last word end that fits", () => {
    const text = "kelime ".repeat(430);
    const plan = planInstagramCaption(makeDocument(`${text}\n`, { title: "Uzun" }));
    expect(plan.truncated).toBe(true);
    expect(plan.characters).toBeLessThanOrEqual(2200);
    expect(plan.caption).toBe(`Uzun\n\n${text.slice(0, plan.end)}\n\n${CREDIT}`);
    expect(text.slice(0, plan.end).endsWith("kelime")).toBe(true);
    expect(plan.characters + "kelime ".length).toBeGreaterThan(2200);
  });

  describe("sources of the included part", () => {
    const long = `${"söz ".repeat(600)}`;

    function withContributions(text: string, add: (state: Attribution) => Attribution): Document {
      return untitled(text, { attribution: add(emptyAttribution()) });
    }

    it("leaves out a contribution that starts after the cut", () => {
      const text = `${long}Yapay\n`;
      const record = withContributions(text, (s) =>
        recordContribution(s, recorded("late", "Yapay"), long.length, "Yapay"),
      );
      expect(planInstagramCaption(record).caption.endsWith(`\n\n${CREDIT}`)).toBe(true);
    });

    it("names a model once, under the alias of a later contribution", () => {
      const text = "Bir iki üç.\n";
      const record = withContributions(text, (s) =>
        recordContribution(
          recordContribution(s, recorded("a", "Bir"), 0, "Bir"),
          recorded("b", "üç", { modelAlias: "Model A" }),
          8,
          "üç",
        ),
      );
      expect(planInstagramCaption(record).caption).toBe(
        `Bir iki üç.\n\n${CREDIT} · AI katkısı (Model A)`,
      );
    });

    it("cites a news source linked from the included part only", () => {
      const source = {
        id: "h1",
        title: "Haber",
        sourceName: "Gazete",
        sourceUrl: "https://example.org/1",
        publishedAt: null,
      };
      const later = { ...source, id: "h2", sourceUrl: "https://example.org/2" };
      const record = untitled("", {
        delta: {
          ops: [
            { insert: "Kaynak", attributes: { link: source.sourceUrl } },
            { insert: ` ${long}` },
            { insert: "sonra", attributes: { link: later.sourceUrl } },
            { insert: "\n" },
          ],
        },
        newsSources: [later, source],
      });
      const plan = planInstagramCaption(record);
      expect(plan.caption.endsWith(`${CREDIT}\n\nHaber — Gazete — https://example.org/1`)).toBe(
        true,
      );
      expect(plan.characters).toBeLessThanOrEqual(2200);
    });

    it("fails when the first word carries a citation longer than the budget", () => {
      const source = {
        id: "h1",
        title: "T".repeat(400),
        sourceName: "Gazete",
        sourceUrl: `https://example.org/${"a".repeat(1790)}`,
        publishedAt: null,
      };
      const record = untitled("", {
        delta: {
          ops: [
            { insert: "Kaynak", attributes: { link: source.sourceUrl } },
            { insert: " metin\n" },
          ],
        },
        newsSources: [source],
      });
      expect(() => planInstagramCaption(record)).toThrow(OVER_LIMIT);
    });
  });
});
