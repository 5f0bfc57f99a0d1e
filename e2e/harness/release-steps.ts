/**
 * A user's steps in the release program, which cannot be read over WebDriver: the tests
 * measure the points in tellora-automation through the same steps on a window of the same
 * size, then press them in the release program and read what it stored.
 */
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { eventually } from "./ai-ui";
import { IDENTIFIER } from "./app";
import { pause, xdotool } from "./pointer";

export type Point = { x: number; y: number };

/** The size of an X window, as "WIDTHxHEIGHT". */
export const windowSize = (window: string) =>
  xdotool("getwindowgeometry", window).match(/Geometry: (\S+)/)![1]!;

/** The first document of the stored workspace. */
export const storedDocument = (dataHome: string) =>
  JSON.parse(readFileSync(join(dataHome, IDENTIFIER, "workspace.json"), "utf8")).documents[0];

/** The stored text of the first document. */
export const storedText = (dataHome: string): string =>
  storedDocument(dataHome)
    .delta.ops.map((op: { insert: string }) => op.insert)
    .join("");

/**
 * Waits until the page stored the document it shows, with the attribution it adds: keys sent
 * before that could reach a page still starting.
 */
export const documentShown = (dataHome: string) =>
  eventually(() => storedDocument(dataHome).attribution !== undefined, true);

/** Clicks a point of `window` (its own pixels) with the primary button. */
export async function clickInWindow(window: string, { x, y }: Point): Promise<void> {
  xdotool("mousemove", "--window", window, String(x), String(y), "click", "1");
  await pause(500);
}
