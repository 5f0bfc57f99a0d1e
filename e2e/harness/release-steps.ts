/**
 * A user's steps in the release program, which cannot be read over WebDriver: the tests
 * measure the points in tellora-automation through the same steps on a window of the same
 * size, then press them in the release program and read what it stored.
 */
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { WebDriver } from "selenium-webdriver";
import { eventually } from "./ai-ui";
import { IDENTIFIER } from "./app";
import { pause, xdotool } from "./pointer";

export type Point = { x: number; y: number };

/** The size of an X window, as "WIDTHxHEIGHT". */
export const windowSize = (window: string) =>
  xdotool("getwindowgeometry", window).match(/Geometry: (\S+)/)![1]!;

/** How far below the top of `window` (of size `size`) the page starts: the native menu bar. */
export const menuHeight = async (driver: WebDriver, size: string): Promise<number> =>
  Number(size.split("x")[1]) - (await driver.executeScript<number>("return window.innerHeight"));

type StoredDocument = { title: string; delta: { ops: { insert: string }[] } };

/** The stored document titled `title`, else the first of the stored workspace. */
export function storedDocument(dataHome: string, title?: string) {
  const path = join(dataHome, IDENTIFIER, "workspace.json");
  const { documents } = JSON.parse(readFileSync(path, "utf8"));
  return title === undefined
    ? documents[0]
    : documents.find((document: StoredDocument) => document.title === title);
}

/** The stored text of the document titled `title`, else of the first. */
export const storedText = (dataHome: string, title?: string): string =>
  (storedDocument(dataHome, title) as StoredDocument).delta.ops.map((op) => op.insert).join("");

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
