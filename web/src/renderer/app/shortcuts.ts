// Labels of keyboard shortcuts as the platform writes them.

/** The label of a shortcut such as "S" or "Shift+Z": "Ctrl+S", or "⌘S" and "⇧⌘Z" on a Mac. */
export function shortcutLabel(
  shortcut: string,
  platform: string = globalThis.navigator?.platform ?? "",
): string {
  if (!/mac/i.test(platform)) return `Ctrl+${shortcut}`;
  return shortcut.startsWith("Shift+") ? `⇧⌘${shortcut.slice("Shift+".length)}` : `⌘${shortcut}`;
}
