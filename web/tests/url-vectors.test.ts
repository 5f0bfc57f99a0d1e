import { describe, expect, it } from "vitest";
import vectors from "../../tests/vectors/url.json";

/** One case of the shared URL vectors; `href` null means the address is refused. */
interface UrlCase {
  about: string;
  input: string;
  href: string | null;
  hostKind?: "domain" | "ipv4" | "ipv6";
}

const cases: UrlCase[] = vectors as UrlCase[];

/** The href the page's URL gives, or null when it refuses the text or the scheme is not web. */
function webHref(input: string): string | null {
  let url: URL;
  try {
    url = new URL(input);
  } catch {
    return null;
  }
  return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
}

/** The kind of a parsed host as the page tells it: brackets, or four dotted decimal groups. */
function webHostKind(hostname: string): UrlCase["hostKind"] {
  if (hostname.startsWith("[")) return "ipv6";
  return /^\d+\.\d+\.\d+\.\d+$/.test(hostname) ? "ipv4" : "domain";
}

describe("shared URL vectors", () => {
  it.each(cases.map((c) => [`${c.about}: ${JSON.stringify(c.input)}`, c] as const))(
    "%s",
    (_name, c) => {
      expect(webHref(c.input)).toBe(c.href);
      if (c.href !== null) expect(webHostKind(new URL(c.href).hostname)).toBe(c.hostKind);
    },
  );
});
