/** Data homes whose stored workspace holds one document: lines of text, or an AI contribution. */
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { emptyAttribution, type Attribution } from "../../web/src/model/attribution";
import { recordContribution } from "../../web/src/model/attribution-recording";
import { IDENTIFIER } from "./app";

/** The stored document's text, and the part of it that a model wrote. */
export const TEXT = "Önce yazılmış bir cümle. Model bunu ekledi.\n";
export const AI_TEXT = "Model bunu ekledi.";

function storedAttribution(): Attribution {
  const index = TEXT.indexOf(AI_TEXT);
  return recordContribution(
    emptyAttribution(),
    {
      id: "katki_1",
      model: "gpt-test",
      provider: "openai",
      createdAt: "2024-06-01T12:00:00.000Z",
      text: AI_TEXT,
      request: {
        requestId: "istek_1",
        connectionId: "baglanti1",
        mode: "direct",
        modelId: "gpt-test",
        operation: "custom",
        instruction: "Bir cümle ekle.",
        text: "Önce yazılmış bir cümle.",
      },
    },
    index,
    AI_TEXT,
  );
}

/** A data folder whose stored workspace holds one document with one AI contribution. */
export function dataHomeWithContribution(): string {
  const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-ai-")), "data");
  mkdirSync(join(dataHome, IDENTIFIER), { recursive: true });
  const workspace = {
    version: 1,
    activeId: "belge-1",
    documents: [
      {
        id: "belge-1",
        title: "AI denemesi",
        createdAt: "2024-06-01T12:00:00.000Z",
        updatedAt: "2024-06-01T12:00:00.000Z",
        origin: "created",
        language: "tr",
        delta: { ops: [{ insert: TEXT }] },
        attribution: storedAttribution(),
      },
    ],
  };
  writeFileSync(join(dataHome, IDENTIFIER, "workspace.json"), JSON.stringify(workspace));
  return dataHome;
}

/** A data folder whose workspace holds one document, titled `title`, of one-line paragraphs. */
export function dataHomeWithLines(title: string, lines: readonly string[]): string {
  return dataHomeWithOps(title, [{ insert: `${lines.join("\n")}\n` }]);
}

/** A data folder whose workspace holds one document, titled `title`, of these delta operations. */
export function dataHomeWithOps(title: string, ops: readonly object[]): string {
  const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-lines-")), "data");
  mkdirSync(join(dataHome, IDENTIFIER), { recursive: true });
  const document = {
    id: "belge-1",
    title,
    createdAt: "2024-06-01T12:00:00.000Z",
    updatedAt: "2024-06-01T12:00:00.000Z",
    origin: "created",
    language: "tr",
    delta: { ops },
  };
  const workspace = { version: 1, activeId: document.id, documents: [document] };
  writeFileSync(join(dataHome, IDENTIFIER, "workspace.json"), JSON.stringify(workspace));
  return dataHome;
}
