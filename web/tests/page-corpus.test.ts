// Writes what the page stores and saves, for the native validators to read back: when
// TELLORA_PAGE_CORPUS names a folder, several workspace-*.json texts as the page stores them and
// several document-*.tlra texts as exportDocument writes them, export-*.html pages as the HTML
// export writes them and print-*.html pages of the print target. Every file must pass the native
// checks (validate_workspace, validate_document_file, validate_export_html, prepare_print_html).

import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { emptyAttribution, type Attribution } from "../src/model/attribution";
import { declareContribution, recordContribution } from "../src/model/attribution-recording";
import {
  exportDocument,
  importDocument,
  MAX_FILE_BYTES,
  MAX_WORKSPACE_BYTES,
  utf8ByteLength,
  validateWorkspace,
  type Document,
} from "../src/model/document-codec";
import { renderStandaloneHtml } from "../src/model/html-export";
import { rememberNewsSource } from "../src/model/news-provenance";
import { renderPrintDocument } from "../src/model/print-document";
import { everyConstructDocument } from "./output-fixtures";
import {
  ALL_FORMATS,
  Editing,
  makeDocument,
  recorded,
  request,
  workspaceOfValues,
} from "./document-fixtures";

const folder = process.env.TELLORA_PAGE_CORPUS;
const environment = { newId: () => crypto.randomUUID(), now: () => new Date(0).toISOString() };

function source(i: number, overrides = {}) {
  return {
    id: `haber_${i}`,
    title: `Haber başlığı ${i} — “alıntı”`,
    sourceName: "Gazete Ğ",
    sourceUrl: `https://haber.example.org/yazi/${i}?k=ş#bölüm`,
    publishedAt: i % 2 === 0 ? null : "2026-01-04T08:00:00.123456789+03:00",
    ...overrides,
  };
}

/** A created document with every kind of contribution, news, colours and a page layout. */
function richDocument(): Document {
  const summary = "Deprem bölgede hasara yol açtı.";
  const caption = "Haber kaynağı: Gazete Ğ · 2026-01-04";
  const editor = new Editing("Giriş paragrafı.\n", emptyAttribution());
  editor.insertContribution(
    16,
    recorded("11111111-1111-4111-8111-111111111111", " Yapay zekâ yazdı.", {
      modelAlias: "Asistan",
      sourceModels: [
        { model: "model-z", alias: "Zed" },
        { model: "user declared:Araç", alias: "Araç" },
      ],
      translationModels: [{ model: "çevirmen/1" }],
    }),
  );
  editor.insertContribution(
    editor.text.length - 1,
    recorded("t-1", " Translated text.", {
      model: "translator-x",
      request: request({ operation: "translate", targetLanguage: "en", textLanguage: "tr" }),
    }),
  );
  editor.insert(editor.text.length - 1, " Elle yazıldı.");
  const declaredAt = editor.text.indexOf("Elle");
  editor.state = declareContribution(
    editor.state,
    editor.text,
    declaredAt,
    declaredAt + 13,
    "d_1",
    "2026-01-05T10:00:00.000Z",
    "Başka araç",
  );
  const proofreadAt = editor.text.indexOf("yazıldı");
  editor.change([{ retain: proofreadAt }, { delete: 7 }, { insert: "yazılmıştı" }]);
  const fix = recorded("fix-1", "yazılmıştı", {
    kind: "correction",
    request: request({ operation: "proofread" }),
  });
  editor.state = recordContribution(editor.state, fix, proofreadAt, fix.text, [
    { start: proofreadAt + 5, end: proofreadAt + 10 },
  ]);
  const newsAt = editor.text.length;
  editor.insertContribution(
    newsAt,
    recorded("n-1", summary, {
      provider: "gateway",
      model: "gateway/model",
      request: request({
        mode: "connector",
        modelId: "gateway/model",
        operation: "support",
        support: {
          kind: "news",
          sourceText: `Deprem haberinin metni burada kırk harften uzun biçimde yer alıyor.\n${source(1).sourceUrl}`,
        },
      }),
    }),
  );
  const text = `${editor.text}\n${caption}\n`;
  const attribution: Attribution = {
    ...editor.state,
    presentation: "footnote",
    modelColors: { "model-a": "#A0b1C2", "model-z": "#000000" },
  };
  const document = makeDocument("", {
    id: crypto.randomUUID(),
    title: "Zengin belge — ğüşiöç İ ı",
    delta: {
      ops: [
        { insert: editor.text.slice(0, 5), attributes: { bold: true, color: "#ff0000" } },
        { insert: editor.text.slice(5, -1) },
        { insert: "\n", attributes: { header: 2, align: "center" } },
        { insert: "\n" },
        { insert: caption, attributes: { link: source(1).sourceUrl } },
        { insert: "\n", attributes: { list: "bullet", indent: 3, "page-break": "before" } },
      ],
    },
    origin: "created",
    pageLayout: { width: 12240, height: 15840, top: 1440, right: 1440, bottom: 1440, left: 1440 },
    language: "tr",
    attribution,
  });
  expect(text.length).toBe(editor.text.length + caption.length + 2);
  return rememberNewsSource(rememberNewsSource(document, source(1)), source(2));
}

/** Titles and texts that are not plain ASCII, lone surrogates and odd numbers among them. */
function unicodeDocuments(): Document[] {
  const cut = importDocument("metin", `${"a".repeat(199)}😀.txt`, environment);
  return [
    cut,
    makeDocument("\u0000\u0001\t\u001f\u007f\u0085\u2028\u2029\ufeff\ud800 \udc00\udbff\n", {
      id: "lone-1",
      title: "\ud800 yalnız \udc00",
      language: "auto",
      origin: "imported",
    }),
    makeDocument("", {
      id: "numbers",
      title: "ع 中文 😀🏽 e\u0301",
      delta: {
        ops: [1e20, -1e20, 1e21, 5e-324, -0, 0.1, 123.456, 2 ** 53 + 2, 1.7976931348623157e308].map(
          (indent) => ({
            insert: "sayı",
            attributes: { indent },
          }),
        ),
      },
    }),
  ];
}

/** Documents at the page's limits of text, operations, contributions, tokens and sources. */
function limitDocuments(): Document[] {
  const ops = Array.from({ length: 50_000 }, (_, i) => ({
    insert: "ş".repeat(39) + (i % 2 ? "\n" : " "),
  }));
  const text = makeDocument("", { id: "a".repeat(80), title: "😀".repeat(100), delta: { ops } });
  // 2,000 contributions and 86,000 tokens, kept under the 8 MB history limit by short ids.
  const words = "a ".repeat(21_000);
  let attribution = emptyAttribution();
  for (const id of ["c0", "c1"]) {
    attribution = recordContribution(attribution, recorded(id, words, { model: "m" }), 0, words);
  }
  for (let i = 2; i < 2000; i++) {
    attribution.contributions.push(recorded(`c${i}`, "b", { model: "m", modelAlias: `M${i % 7}` }));
    attribution.tokens.push({
      id: `c${i}_0`,
      contributionId: `c${i}`,
      original: "b",
      start: i,
      end: i + 1,
    });
  }
  const tokens = makeDocument(words, { id: "tokens", attribution });
  const sources = makeDocument("kaynaklar\n", {
    id: "sources",
    newsSources: Array.from({ length: 256 }, (_, i) =>
      source(i, {
        id: `s${i}`.padEnd(120, "_"),
        title: "T".repeat(500),
        sourceName: "N".repeat(200),
        sourceUrl: `https://example.org/${String(i).padStart(2048 - 20, "p")}`,
      }),
    ),
  });
  return [text, tokens, sources];
}

/** The document with only its first contribution: the two-space file form is larger. */
function firstContributionOnly(document: Document): Document {
  const attribution = document.attribution!;
  const [first] = attribution.contributions;
  const tokens = attribution.tokens.filter((token) => token.contributionId === first!.id);
  return { ...document, attribution: { ...attribution, contributions: [first!], tokens } };
}

/** A workspace whose compact JSON is exactly the byte limit. */
function workspaceOfBytes(bytes: number) {
  const documents = Array.from({ length: 17 }, (_, i) => makeDocument("", { id: `doc-${i}` }));
  const frame = utf8ByteLength(
    JSON.stringify(validateWorkspace({ version: 1, activeId: "doc-0", documents })),
  );
  let rest = bytes - frame;
  for (const document of documents) {
    const length = Math.min(rest, 2_000_000);
    document.delta.ops[0]!.insert = "a".repeat(length);
    rest -= length;
  }
  return { version: 1, activeId: "doc-0", documents };
}

function documentOfFileBytes(bytes: number): Document {
  const frame = utf8ByteLength(exportDocument(makeDocument("", { id: "file-limit" }), "tellora"));
  const rest = bytes - frame;
  // A control character is written as a six-byte escape, so the text stays under two million units.
  const text = "\u0001".repeat(Math.floor(rest / 6)) + "a".repeat(rest % 6);
  return makeDocument(text, { id: "file-limit" });
}

describe.skipIf(folder === undefined)("page corpus", () => {
  it("writes workspaces and document files the native side must accept", () => {
    mkdirSync(folder!, { recursive: true });
    const rich = richDocument();
    const unicode = unicodeDocuments();
    const limits = limitDocuments();
    const workspaces: Record<string, unknown> = {
      empty: { version: 1, activeId: "", documents: [] },
      rich: { version: 1, activeId: rich.id, documents: [rich, ...unicode] },
      limits: { version: 1, activeId: limits[0]!.id, documents: limits },
      hundred: {
        version: 1,
        activeId: "doc-99",
        documents: Array.from({ length: 100 }, (_, i) =>
          makeDocument(`Belge ${i}\n`, { id: `doc-${i}` }),
        ),
      },
      values: workspaceOfValues(1_000_000),
      bytes: workspaceOfBytes(MAX_WORKSPACE_BYTES),
      formats: {
        version: 1,
        activeId: "f",
        documents: [
          makeDocument("", {
            id: "f",
            delta: { ops: [{ insert: "x", attributes: ALL_FORMATS }, { insert: "\n" }] },
          }),
        ],
      },
    };
    for (const [name, workspace] of Object.entries(workspaces)) {
      const text = JSON.stringify(validateWorkspace(workspace));
      if (name === "bytes") expect(utf8ByteLength(text)).toBe(MAX_WORKSPACE_BYTES);
      writeFileSync(join(folder!, `workspace-${name}.json`), text);
    }
    const files: Record<string, Document> = {
      rich,
      "lone-surrogates": unicode[1]!,
      "cut-title": unicode[0]!,
      numbers: unicode[2]!,
      tokens: firstContributionOnly(limits[1]!),
      sources: limits[2]!,
      limit: documentOfFileBytes(MAX_FILE_BYTES),
    };
    for (const [name, document] of Object.entries(files)) {
      const text = exportDocument(document, "tellora");
      if (name === "limit") expect(utf8ByteLength(text)).toBe(MAX_FILE_BYTES);
      writeFileSync(join(folder!, `document-${name}.tlra`), text);
    }
  });

  it("writes HTML pages the native export and print checks must accept", () => {
    mkdirSync(folder!, { recursive: true });
    const documents: Record<string, Document> = {
      rich: richDocument(),
      "every-construct": everyConstructDocument("footnote"),
      "every-construct-color": everyConstructDocument("color"),
      "every-construct-gray": everyConstructDocument("gray"),
      "lone-surrogates": unicodeDocuments()[1]!,
      numbers: unicodeDocuments()[2]!,
    };
    for (const [name, document] of Object.entries(documents)) {
      writeFileSync(join(folder!, `export-${name}.html`), renderStandaloneHtml(document));
      // A NUL stays in the print target, and the print command refuses it.
      if (name === "lone-surrogates") continue;
      writeFileSync(join(folder!, `print-${name}.html`), renderPrintDocument(document));
    }
  });
});
