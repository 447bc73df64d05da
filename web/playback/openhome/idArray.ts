// The track identifiers of an OpenHome playlist as its IdArray action hands them over: standard
// base64 of big-endian 32-bit numbers, or, from some renderers, a blank-separated decimal list.

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/** The bytes of a base64 text (white space ignored, closing = signs optional), or nothing. */
function base64Bytes(text: string): Uint8Array | undefined {
  const compact = text.replace(/\s+/g, '');
  if (!BASE64.test(compact)) return undefined;
  const unpadded = compact.replace(/=+$/, '');
  if (unpadded.length % 4 === 1) return undefined;
  try {
    const binary = atob(unpadded + '='.repeat((4 - (unpadded.length % 4)) % 4));
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
  } catch {
    return undefined;
  }
}

/** The identifiers in playlist order; an empty array gives none, and a piece that is no number is left out. */
export function decodeIdArray(array: string | undefined): number[] {
  if (!array || array.trim() === '') return [];
  const bytes = base64Bytes(array);
  if (bytes && bytes.length % 4 === 0) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    return Array.from({ length: bytes.length / 4 }, (_, i) => view.getUint32(i * 4, false));
  }
  return array
    .trim()
    .split(/\s+/)
    .map((piece) => Number(piece))
    .filter((id) => Number.isInteger(id) && id >= 0);
}
