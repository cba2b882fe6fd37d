// Which files may travel inside a message (as data URLs): pictures and sounds only, known by their
// first bytes. The type the engine gives a file comes from its name, so it is never taken on trust.

const ascii = (b: Uint8Array, at: number, text: string) => [...text].every((c, i) => b[at + i] === c.charCodeAt(0));

/** Bytes read from a file's start to know its kind. */
export const SNIFF_BYTES = 16;

/** The picture or sound type the bytes begin, of the kinds the app shows or plays; else null. */
export function mediaTypeOf(b: Uint8Array): string | null {
  if (ascii(b, 0, '\x89PNG\r\n\x1a\n')) return 'image/png';
  if (b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'image/jpeg';
  if (ascii(b, 0, 'GIF87a') || ascii(b, 0, 'GIF89a')) return 'image/gif';
  if (ascii(b, 0, 'RIFF') && ascii(b, 8, 'WEBP')) return 'image/webp';
  if (ascii(b, 0, 'RIFF') && ascii(b, 8, 'WAVE')) return 'audio/wav';
  if (ascii(b, 0, 'BM') && b.length >= 14) return 'image/bmp';
  if (b[0] === 0x1a && b[1] === 0x45 && b[2] === 0xdf && b[3] === 0xa3) return 'audio/webm';
  if (ascii(b, 0, 'OggS')) return 'audio/ogg';
  if (ascii(b, 0, 'ID3')) return 'audio/mpeg';
  if (ascii(b, 4, 'ftyp') && (ascii(b, 8, 'M4A ') || ascii(b, 8, 'M4B '))) return 'audio/mp4';
  // An AAC stream (ADTS: layer bits 00) or an MPEG audio frame (layer bits not 00).
  if (b[0] === 0xff && (b[1] & 0xf6) === 0xf0) return 'audio/aac';
  if (b[0] === 0xff && (b[1] & 0xe0) === 0xe0 && (b[1] & 0x06) !== 0) return 'audio/mpeg';
  return null;
}

function readStart(file: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(new Uint8Array(r.result as ArrayBuffer));
    r.onerror = () => reject(r.error ?? new Error('read failed'));
    r.readAsArrayBuffer(file.slice(0, SNIFF_BYTES));
  });
}

/**
 * The file as a picture or sound that may be kept inline, typed by its first bytes so that its data
 * URL names its kind whatever its name; null for any other file (a text named like a picture, an
 * archive, a file of no known kind).
 */
export async function inlineMedia(file: Blob): Promise<Blob | null> {
  const type = mediaTypeOf(await readStart(file));
  if (!type) return null;
  return file.type === type ? file : file.slice(0, file.size, type);
}
