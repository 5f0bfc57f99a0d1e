// Letters and digits of a text outside its web addresses, in linear time. The addresses are
// those that the pattern below, applied with the flags "giu" and removed, takes away; the
// pattern itself backtracks from every word start to the end of a long dotted run ("a.a.a…"),
// so the same matches are found here from a few tables built in one pass from the right.
//
//   \b(?:[a-z][a-z\d+.-]*:\/\/|www\.)[^\s<>]+
//   |\b(?:[\p{L}\p{N}-]+\.)+[\p{L}]{2,}(?:[/?#][^\s<>]*)?

const WORD = 1;
const SCHEME_START = 2;
const SCHEME = 4;
const LABEL = 8;
const LETTER = 16;
const STOP = 32;
const PATH_START = 64;
const LETTER_OR_DIGIT = 128;

// Each class is the pattern's own, under its flags: \w and [a-z] take U+017F and U+212A.
const CLASSES: readonly [number, RegExp][] = [
  [WORD, /\w/iu],
  [SCHEME_START, /[a-z]/iu],
  [SCHEME, /[a-z\d+.-]/iu],
  [LABEL, /[\p{L}\p{N}-]/iu],
  [LETTER, /[\p{L}]/iu],
  [STOP, /[\s<>]/iu],
  [PATH_START, /[/?#]/iu],
  [LETTER_OR_DIGIT, /[\p{L}\p{N}]/u],
];

const known = new Map<string, number>();

function classOf(point: string): number {
  let flags = known.get(point);
  if (flags === undefined) {
    flags = 0;
    for (const [flag, pattern] of CLASSES) if (pattern.test(point)) flags |= flag;
    if (known.size < 4096) known.set(point, flags);
  }
  return flags;
}

/**
 * How many letters and digits (code points) the text keeps once its web addresses are
 * removed, counted up to `enough`.
 */
export function lettersOutsideWebAddresses(text: string, enough = Infinity): number {
  const points = Array.from(text);
  const n = points.length;
  const flags = Uint8Array.from(points, classOf);
  const is = (i: number, flag: number) => i < n && (flags[i]! & flag) !== 0;
  // End of the run of a class from i, and where the address's tail would stop.
  const schemeEnd = new Int32Array(n + 1).fill(n);
  const labelEnd = new Int32Array(n + 1).fill(n);
  const letterEnd = new Int32Array(n + 1).fill(n);
  const stop = new Int32Array(n + 1).fill(n);
  // Where a domain whose first label holds i ends, or -1.
  const domainEnd = new Int32Array(n + 1).fill(-1);
  for (let i = n - 1; i >= 0; i--) {
    schemeEnd[i] = is(i, SCHEME) ? schemeEnd[i + 1]! : i;
    labelEnd[i] = is(i, LABEL) ? labelEnd[i + 1]! : i;
    letterEnd[i] = is(i, LETTER) ? letterEnd[i + 1]! : i;
    stop[i] = is(i, STOP) ? i : stop[i + 1]!;
  }
  // The ending two letters long or more after a dot, with its path.
  const ending = (at: number) => {
    const end = letterEnd[at]!;
    if (end - at < 2) return -1;
    return is(end, PATH_START) ? stop[end]! : end;
  };
  for (let i = n - 1; i >= 0; i--) {
    if (!is(i, LABEL)) continue;
    const dot = labelEnd[i]!;
    if (points[dot] !== ".") continue;
    // As many labels as there are, then one fewer at a time, as the pattern backtracks.
    const further = is(dot + 1, LABEL) ? domainEnd[dot + 1]! : -1;
    domainEnd[i] = further !== -1 ? further : ending(dot + 1);
  }
  const addressEnd = (p: number) => {
    if (is(p, WORD) === (p > 0 && is(p - 1, WORD))) return -1;
    if (is(p, SCHEME_START)) {
      const colon = schemeEnd[p + 1]!;
      const rest = colon + 3;
      if (points[colon] === ":" && points[colon + 1] === "/" && points[colon + 2] === "/") {
        if (rest < n && !is(rest, STOP)) return stop[rest]!;
      }
    }
    const w = (i: number) => points[i] === "w" || points[i] === "W";
    const www = w(p) && w(p + 1) && w(p + 2) && points[p + 3] === ".";
    if (www && p + 4 < n && !is(p + 4, STOP)) return stop[p + 4]!;
    return is(p, LABEL) ? domainEnd[p]! : -1;
  };
  let count = 0;
  let p = 0;
  while (p < n && count < enough) {
    const end = is(p, STOP) ? -1 : addressEnd(p);
    if (end !== -1) {
      p = end;
      continue;
    }
    if (is(p, LETTER_OR_DIGIT)) count++;
    p++;
  }
  return count;
}
