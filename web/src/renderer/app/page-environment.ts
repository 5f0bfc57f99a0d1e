// Where the page takes new ids and the time from; tests pass their own.

import type { ImportEnvironment } from "../../model/document-codec";

export const PAGE_ENVIRONMENT: ImportEnvironment = {
  newId: () => crypto.randomUUID(),
  now: () => new Date().toISOString(),
};
