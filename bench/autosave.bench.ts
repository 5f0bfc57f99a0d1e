/**
 * One autosave pass over a workspace of some 28.5 MB: what the page does to hand the whole
 * workspace to the store (copy, checks, serialisation, measure), the former way and the
 * present way side by side. Pure: no program, no display. Prints a table and never fails on
 * a time; it fails only when both ways do not produce the same stored text.
 */
import { expect, it } from "vitest";
import {
  MAX_TEXT,
  measureJsonText,
  serializeWorkspace,
  validateWorkspace,
  type Document,
  type TextOp,
  type Workspace,
} from "../web/src/model/document-codec";

const TARGET_BYTES = 28_500_000;
const RUNS = 3;

const SENTENCES = [
  "Sabah erkenden yola çıkan gazeteci, kasabanın eski çarşısında ilk tanığıyla buluştu. ",
  "Belediyenin açıkladığı rakamlar geçen yılın bütçesine göre şaşırtıcı bir artış gösteriyordu. ",
  "Öğrenciler, kütüphanenin yeni çalışma saatlerinin sınav dönemine yetişmeyeceğinden çekiniyor.\n",
  "Yağmur dinince meydandaki çay bahçesi yeniden doldu ve sohbet kaldığı yerden sürdü. ",
];
const FORMATS: (TextOp["attributes"] | undefined)[] = [
  undefined,
  { bold: true },
  { italic: true, link: "https://ornek.com.tr/haber" },
  { header: 2 },
];

/** A document of formatted runs, one a sentence, close to the text limit. */
function formattedDocument(index: number): Document {
  const ops: TextOp[] = [];
  let length = 0;
  for (let n = 0; length + 200 < MAX_TEXT && ops.length < 40_000; n++) {
    const insert = SENTENCES[n % SENTENCES.length]!;
    const attributes = FORMATS[n % FORMATS.length];
    ops.push(attributes === undefined ? { insert } : { insert, attributes });
    length += insert.length;
  }
  ops.push({ insert: "\n" });
  const now = "2026-01-02T03:04:05.000Z";
  return {
    id: `belge-${index}`,
    title: `Belge ${index}`,
    delta: { ops },
    createdAt: now,
    updatedAt: now,
    origin: "created",
    language: "tr",
  };
}

function workspaceNear(bytes: number): Workspace {
  const one = measureJsonText(JSON.stringify(formattedDocument(0))).bytes;
  const count = Math.max(1, Math.round(bytes / one));
  const documents = Array.from({ length: count }, (_, index) => formattedDocument(index));
  return { version: 1, activeId: documents[0]!.id, documents };
}

/** The object walk the former size check made beside its own serialisation. */
function walkValues(value: unknown): number {
  let values = 0;
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    const item = stack.pop();
    values++;
    if (typeof item !== "object" || item === null) continue;
    for (const child of Array.isArray(item) ? item : Object.values(item)) stack.push(child);
  }
  return values;
}

/** Copy at the flush, checked copy, object walk, serialisation to measure, serialisation to send. */
function formerPass(workspace: Workspace): string {
  const checked = validateWorkspace(structuredClone(workspace));
  walkValues(checked);
  return JSON.stringify(checked);
}

function timed(pass: () => string): { ms: number; contents: string } {
  const start = performance.now();
  const contents = pass();
  return { ms: performance.now() - start, contents };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

it("hands a 28.5 MB workspace to the store in one pass", () => {
  const workspace = workspaceNear(TARGET_BYTES);
  const former: number[] = [];
  const present: number[] = [];
  let stored = "";
  // Alternated, so that both ways meet the same state of the heap.
  for (let run = 0; run < RUNS; run++) {
    const before = timed(() => formerPass(workspace));
    const after = timed(() => serializeWorkspace(workspace));
    expect(after.contents).toBe(before.contents);
    former.push(before.ms);
    present.push(after.ms);
    stored = after.contents;
  }
  const megabytes = measureJsonText(stored).bytes / 1_000_000;
  const rows = [
    ["former (copy, check, walk, two serialisations)", median(former)],
    ["present (checked copy, one serialisation, one measure)", median(present)],
  ] as const;
  console.log(
    `\nOne autosave pass, ${workspace.documents.length} documents, ${megabytes.toFixed(1)} MB ` +
      `of stored JSON (median of ${RUNS} runs):\n` +
      rows
        .map(([label, ms]) => `  ${label.padEnd(56)} ${ms.toFixed(0).padStart(6)} ms`)
        .join("\n") +
      `\n  ratio present / former ${(median(present) / median(former)).toFixed(2)}\n`,
  );
});
