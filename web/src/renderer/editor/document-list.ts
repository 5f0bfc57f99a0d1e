// The sidebar's list of the workspace's documents, with the count above it.

import type { Document } from "../../model/document-codec";
import { element } from "../app/dom";
import { documentName, documentPreview } from "./document-display";

const SVG = "http://www.w3.org/2000/svg";

function documentIcon(): SVGSVGElement {
  const icon = document.createElementNS(SVG, "svg");
  icon.setAttribute("viewBox", "0 0 18 18");
  icon.setAttribute("aria-hidden", "true");
  icon.classList.add("document-icon");
  for (const shape of ["M4.5 2.5h6l3 3v10h-9z", "M10.5 2.5v3h3", "M6.5 9h5M6.5 12h5"]) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("d", shape);
    icon.append(path);
  }
  return icon;
}

/** Chooses a document; `byPointer` is true for a press of the pointer, false for a key. */
type Select = (id: string, byPointer: boolean) => void;

function entry(item: Document, active: boolean, select: Select): HTMLElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = active ? "document-item is-active" : "document-item";
  button.setAttribute("aria-current", active ? "page" : "false");
  const name = document.createElement("strong");
  name.textContent = documentName(item);
  const preview = document.createElement("span");
  preview.textContent = documentPreview(item);
  const copy = document.createElement("span");
  copy.className = "document-copy";
  copy.append(name, preview);
  button.append(documentIcon(), copy);
  button.addEventListener("click", (event) => select(item.id, event.detail > 0));
  return button;
}

/** Draws the count and one button per document, in workspace order. */
export function renderDocumentList(
  documents: readonly Document[],
  activeId: string,
  select: Select,
): void {
  element("document-count").textContent = String(documents.length);
  element("document-list").replaceChildren(
    ...documents.map((item) => entry(item, item.id === activeId, select)),
  );
}

/**
 * Updates the active entry's name and preview in place, as the user types. The preview may be
 * read from `text`, the same text held otherwise (the editor's pieces): reading the start of a
 * document's joined text makes the engine build the whole of it.
 */
export function updateActiveEntry(active: Document, text: Pick<Document, "delta"> = active): void {
  const copy = element("document-list").querySelector(".document-item.is-active .document-copy");
  if (copy === null) return;
  const [name, preview] = copy.children;
  if (name) name.textContent = documentName(active);
  if (preview) preview.textContent = documentPreview(text);
}
