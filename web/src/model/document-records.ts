// The shapes of the records that hold the user's documents: the workspace, one document, its
// text operations and page layout, and the own document file. Types only, so that the
// modules the codec builds on (export presets, the Instagram caption) can name a document
// without importing the codec; `document-codec` checks these records and re-exports them.

import type { Attribution } from "./attribution";
import type { DocumentOrigin } from "./disclosure";
import type { DocumentFormatName } from "./document-formats";
import type { TextLanguage } from "./languages";
import type { NewsSource } from "./news-provenance";

/** Formatting of one text operation: format name to stored value, in stored order. */
export type TextAttributes = Partial<Record<DocumentFormatName, boolean | number | string>>;

/** One text insert of a document's delta. */
export interface TextOp {
  insert: string;
  attributes?: TextAttributes;
}

/** Page size and margins in twips. */
export interface PageLayout {
  width: number;
  height: number;
  top: number;
  right: number;
  bottom: number;
  left: number;
}

/** One document of the workspace. */
export interface Document {
  id: string;
  title: string;
  delta: { ops: TextOp[] };
  createdAt: string;
  updatedAt: string;
  origin?: DocumentOrigin;
  pageLayout?: PageLayout;
  language?: TextLanguage;
  attribution?: Attribution;
  newsSources?: NewsSource[];
}

/** The automatically saved workspace. */
export interface Workspace {
  version: 1;
  activeId: string;
  documents: Document[];
}

/** The program's own document file. */
export interface DocumentFile {
  format: "tellora-document";
  version: 1;
  document: Document;
}

/** What an import needs from outside: a new id and the current time. */
export interface ImportEnvironment {
  newId(): string;
  now(): string;
}
