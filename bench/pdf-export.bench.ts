/**
 * How long the program takes to make a PDF of a long document, beside LibreOffice converting
 * the program's own HTML export of the same document. The program's figure runs from the
 * output command's call to its answer, the save dialog answered at once from the script;
 * LibreOffice's from its start to its end. Medians of five runs each; prints a table and fails
 * only when no PDF comes out. Needs an X display and a D-Bus session.
 */
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { IDENTIFIER, startApp, type RunningApp } from "../e2e/harness/app";
import { validateWorkspace } from "../web/src/model/document-codec";
import { renderStandaloneHtml } from "../web/src/model/html-export";
import { renderPrintDocument } from "../web/src/model/print-document";
import { longDocument } from "./harness/long-document";
import { median } from "./harness/typing";

const RUNS = 5;

function pages(pdf: string): number {
  const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
  return Number(/Pages:\s+(\d+)/.exec(info)?.[1] ?? 0);
}

let app: RunningApp | undefined;

afterAll(async () => {
  await app?.stop();
});

it("makes a PDF of a 99-page document not slower than LibreOffice", async () => {
  const document = longDocument();
  const work = mkdtempSync(join(tmpdir(), "tellora-pdf-bench-"));
  const dataHome = join(work, "data");
  mkdirSync(join(dataHome, IDENTIFIER), { recursive: true });
  const workspace = validateWorkspace({ version: 1, activeId: document.id, documents: [document] });
  writeFileSync(join(dataHome, IDENTIFIER, "workspace.json"), JSON.stringify(workspace));
  const html = renderPrintDocument(document);

  app = await startApp({ dataHome });
  await app.driver.manage().setTimeouts({ script: 300_000 });
  const program: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const target = join(work, `program-${run}.pdf`);
    app.answerDialogs(target);
    const timed = await app.driver.executeAsyncScript<{ ms: number; error?: string }>(
      `const [html, done] = arguments;
       const id = 9_000_000 + Math.floor(Math.random() * 1000);
       const started = performance.now();
       document.addEventListener("tellora-reply", function onReply(event) {
         const reply = JSON.parse(event.detail);
         if (reply.id !== id) return;
         document.removeEventListener("tellora-reply", onReply);
         done(reply.ok ? { ms: performance.now() - started } : { ms: -1, error: reply.error });
       });
       document.dispatchEvent(new CustomEvent("tellora-invoke", { detail: JSON.stringify({
         id, cmd: "output_print_document", args: { html, suggestedName: "Uzun belge" } }) }));`,
      html,
    );
    expect(timed.error).toBeUndefined();
    expect(existsSync(target)).toBe(true);
    program.push(timed.ms);
  }
  const programPages = pages(join(work, "program-0.pdf"));

  const exported = join(work, "uzun-belge.html");
  writeFileSync(exported, renderStandaloneHtml(document));
  const office: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const folder = join(work, `office-${run}`);
    const profile = join(work, `office-profile-${run}`);
    const started = performance.now();
    execFileSync("soffice", [
      `-env:UserInstallation=file://${profile}`,
      "--headless",
      "--convert-to",
      "pdf",
      "--outdir",
      folder,
      exported,
    ]);
    office.push(performance.now() - started);
    expect(existsSync(join(folder, "uzun-belge.pdf"))).toBe(true);
    rmSync(profile, { recursive: true, force: true });
  }
  const officePages = pages(join(work, "office-0", "uzun-belge.pdf"));

  console.log(
    [
      "",
      `PDF of a generated Turkish document, medians of ${RUNS} runs`,
      `${"".padEnd(44)}${"median ms".padStart(12)}${"pages".padStart(8)}`,
      `${"Tellora (call to answer)".padEnd(44)}${median(program).toFixed(0).padStart(12)}${String(programPages).padStart(8)}`,
      `${"soffice --convert-to pdf (HTML export)".padEnd(44)}${median(office).toFixed(0).padStart(12)}${String(officePages).padStart(8)}`,
      `target: not slower than LibreOffice: ${median(program) <= median(office) ? "met" : "missed"}`,
      "",
    ].join("\n"),
  );
});
