// Reads the shared test vectors of tests/vectors/, which the native suite reads too.

import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";

const DIRECTORY = resolve(import.meta.dirname, "../../tests/vectors");

/** A text of a vector: given whole, or generated from repeated pieces. */
export type VectorText =
  string | { concat: (string | { repeat: string; count: number; separator?: string })[] };

/** True when the vector file is there. */
export function hasVectors(file: string): boolean {
  return existsSync(resolve(DIRECTORY, file));
}

/** The cases of a vector file (an array, or an object with cases). */
export function readVectors<T>(file: string): T[] {
  const parsed: unknown = JSON.parse(readFileSync(resolve(DIRECTORY, file), "utf8"));
  return (Array.isArray(parsed) ? parsed : (parsed as { cases: T[] }).cases) as T[];
}

/** A vector file as it stands, for files that are not one list of cases. */
export function readVectorFile<T>(file: string): T {
  return JSON.parse(readFileSync(resolve(DIRECTORY, file), "utf8")) as T;
}

/** The text a vector stands for. */
export function vectorText(text: VectorText): string {
  if (typeof text === "string") return text;
  return text.concat.map((piece) => (typeof piece === "string" ? piece : repeated(piece))).join("");
}

function repeated(piece: { repeat: string; count: number; separator?: string }): string {
  const { repeat, count, separator = "" } = piece;
  if (count === 0) return "";
  // Most generated texts repeat a fixed piece; only those with {i} need one string per index.
  if (!repeat.includes("{i}")) return (repeat + separator).repeat(count - 1) + repeat;
  return Array.from({ length: count }, (_, i) => repeat.replaceAll("{i}", String(i))).join(
    separator,
  );
}

/** The message a call throws, or null when it succeeds. */
export function outcome(run: () => unknown): string | null {
  try {
    run();
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}
