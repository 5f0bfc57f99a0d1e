/** The Google refresh token of Blogger in the test session's Secret Service. */
import { execFileSync } from "node:child_process";
import { IDENTIFIER } from "./app";

const ENTRY = `cred-${"0".repeat(32)}`;

/** Stores `token` where the connect command keeps it. */
export function storeRefreshToken(token: string): void {
  execFileSync(
    "secret-tool",
    [
      "store",
      "--label=Tellora Blogger",
      "xdg:schema",
      "com.example.tellora.Credential",
      "service",
      `${IDENTIFIER}.blogger`,
      "entry",
      ENTRY,
    ],
    { input: token },
  );
}

/** Removes the stored token; nothing stored is no failure. */
export function clearRefreshToken(): void {
  try {
    execFileSync("secret-tool", ["clear", "service", `${IDENTIFIER}.blogger`, "entry", ENTRY], {
      stdio: "ignore",
    });
  } catch {
    // secret-tool fails when there is nothing to clear
  }
}

/** The stored token, or null. */
export function storedRefreshToken(): string | null {
  try {
    return execFileSync(
      "secret-tool",
      ["lookup", "service", `${IDENTIFIER}.blogger`, "entry", ENTRY],
      { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] },
    );
  } catch {
    return null;
  }
}
