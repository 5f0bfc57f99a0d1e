// Byte arrays made of pieces written one after another.

/** The pieces in order as one array; `total` is their summed length when already counted. */
export function joinBytes(
  pieces: readonly Uint8Array[],
  total = pieces.reduce((sum, piece) => sum + piece.length, 0),
): Uint8Array {
  const joined = new Uint8Array(total);
  let at = 0;
  for (const piece of pieces) {
    joined.set(piece, at);
    at += piece.length;
  }
  return joined;
}
