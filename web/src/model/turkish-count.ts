// How the page writes a count. Written out rather than through Intl.NumberFormat: the first
// Turkish formatter the engine makes loads its number data from ICU, some 10 ms of a start-up
// whose first document shows its counts.

/** A whole count as Turkish writes it: digits in groups of three, split by "." (1.999.779). */
export function turkishCount(count: number): string {
  return String(count).replace(/\B(?=(?:\d{3})+$)/g, ".");
}
