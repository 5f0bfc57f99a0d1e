// The workspace the page starts with: the stored one, or a new one with the welcome
// document. A new workspace, or one whose active document or titles had to be repaired, is stored
// as soon as it is read: that store needs nothing the page builds or draws, so it goes out
// before the editor and the panels are built. No DOM.

import type { ImportEnvironment, Workspace } from "../../model/document-codec";
import type { DesktopBridge } from "../../shell/desktop-bridge";
import { safeTitle } from "../../model/unsafe-characters";
import { freshDocument } from "./document-display";

/** A workspace read at start-up, with the store it needed, if any. */
export interface StartingWorkspace {
  readonly workspace: Workspace;
  /** The store sent for a new or repaired workspace; null when the stored one stands. */
  readonly firstStore: Promise<void> | null;
}

/**
 * Reads the stored workspace and, when it has no documents, its active id names none or a
 * title had to be made safe, sends the store of the workspace it starts with. A failed store is left to the caller,
 * which shows it once the document is shown.
 */
export async function openStartingWorkspace(
  bridge: Pick<DesktopBridge, "loadWorkspace" | "saveWorkspace">,
  environment: ImportEnvironment,
): Promise<StartingWorkspace> {
  const stored = await bridge.loadWorkspace();
  if (stored !== null && stored.documents.length > 0) {
    const titlesRepaired = repairTitles(stored);
    const activeFound = stored.documents.some((item) => item.id === stored.activeId);
    if (activeFound && !titlesRepaired) return { workspace: stored, firstStore: null };
    if (!activeFound) stored.activeId = stored.documents[0]!.id;
    return { workspace: stored, firstStore: sent(bridge.saveWorkspace(stored)) };
  }
  const welcome = freshDocument(environment, true);
  const workspace: Workspace = { version: 1, activeId: welcome.id, documents: [welcome] };
  return { workspace, firstStore: sent(bridge.saveWorkspace(workspace)) };
}

/**
 * Makes every title one that all outputs can carry (a control character pasted before the
 * title field refused them would block the DOCX export); true when one changed.
 */
function repairTitles(workspace: Workspace): boolean {
  let changed = false;
  for (const item of workspace.documents) {
    const safe = safeTitle(item.title);
    if (safe === item.title) continue;
    item.title = safe;
    changed = true;
  }
  return changed;
}

/** The store, with its failure kept for whoever awaits it rather than reported unhandled. */
function sent(store: Promise<void>): Promise<void> {
  store.catch(() => undefined);
  return store;
}
