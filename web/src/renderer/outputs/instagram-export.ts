// The export entry of the Instagram card: it opens the card on the selected text, or the
// whole text, with the credit of the excerpt the card shows.

import { emptyAttribution } from "../../model/attribution";
import type { Document } from "../../model/document-codec";
import { disclosureText } from "../../model/disclosure";
import { documentText } from "../../model/text-rules";
import type { InstagramCardPanel } from "./instagram-card";
import { instagramExcerpt } from "./instagram-layout";

/** What the entry reads of the workspace and the editor. */
export interface InstagramExportHost {
  /** Stores the workspace, so that the card reads the text as it is shown. */
  flushWorkspace(): Promise<void>;
  activeDocument(): Document;
  /** The editor's selection, or its last one. */
  selection(): { index: number; length: number } | null;
}

/** Opens `card` on the selection (when it holds more than white space) or the whole text. */
export async function openInstagramCard(
  card: InstagramCardPanel,
  host: InstagramExportHost,
): Promise<void> {
  await host.flushWorkspace();
  const active = host.activeDocument();
  const text = documentText(active);
  const range = host.selection();
  let context = text;
  let start = 0;
  if (range !== null && range.length > 0) {
    const selected = text.slice(range.index, range.index + range.length);
    if (selected.trim() !== "") {
      context = selected;
      start = range.index;
    }
  }
  const excerpt = instagramExcerpt(context);
  const from = start + context.length - context.trimStart().length;
  const credit = disclosureText(active.attribution ?? emptyAttribution(), text, active.origin, {
    start: from,
    end: from + excerpt.length,
  });
  card.open({ title: active.title, text: excerpt, shortened: excerpt !== context.trim(), credit });
}
