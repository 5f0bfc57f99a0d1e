/**
 * What the AI panel's scope costs on "Destekle" without a selection, at every frame while the
 * user types: the snapshot with the sentences around the caret, in a document of two million
 * characters of everyday Turkish prose, the caret at the start, the middle and the end and in
 * a sentence of 5,000 characters, longer than the stretch around the caret that is split.
 * Runs in Node's engine, not the program's: Node splits sentences in time that grows faster
 * than the text, so a wider split would show here first. Prints medians, 95th percentiles and
 * maxima in milliseconds, with the target of every case, and never fails on a time.
 */
import { it } from "vitest";
import { takeTextSnapshot } from "../web/src/renderer/editor/ai-insertion";
import { row } from "./harness/typing";

const LENGTH = 2_000_000;
const RUNS = 50;
/** Every case, the long sentence included, as one refresh of the scope while typing. */
const TARGET_MS = 2;
const SENTENCES = [
  "Sabah erkenden yola çıkan gazeteci, kasabanın eski çarşısında ilk tanığıyla buluştu. ",
  "Dr. Ayşe Yılmaz 3.5 milyon liralık projeyi anlattı. ",
  "Peki ya sonra? ",
  "Belediyenin açıkladığı rakamlar, geçen yılın bütçesiyle karşılaştırıldığında şaşırtıcıydı.\n",
];

function prose(length: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < length; i++) {
    const sentence = SENTENCES[i % SENTENCES.length]!;
    parts.push(sentence);
    size += sentence.length;
  }
  return parts.join("");
}

it("takes the support scope of a two-million-character document", () => {
  const long = `${"uzun bir söz ".repeat(385)}bitti. `;
  const half = prose((LENGTH - long.length) / 2);
  const text = `${half}${long}${prose(LENGTH - long.length - half.length - 1)}\n`;
  const carets: [string, number][] = [
    ["caret at the start", 0],
    ["caret in the middle", Math.floor(text.length / 2) - long.length],
    ["caret in a sentence of 5,000 characters", half.length + 2_500],
    ["caret at the end", text.length - 1],
  ];
  console.log(
    `support scope, ${text.length} characters (ms, target ≤ ${TARGET_MS} each)`.padEnd(44) +
      "    median       p95       max",
  );
  for (const [label, caret] of carets) {
    const source = {
      documentId: "d",
      revision: 1,
      text,
      selection: { index: caret, length: 0 },
      language: "tr" as const,
    };
    const times: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      const start = performance.now();
      takeTextSnapshot(source, false, "support");
      times.push(performance.now() - start);
    }
    console.log(row(label, times));
  }
});
