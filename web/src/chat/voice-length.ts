// Learning a voice message's length before it is played, when the file does not state it (the
// engine's own recordings do not): the file is read whole, but never beyond what the longest
// recording the app makes can take.
import { MAX_RECORDING_SECONDS } from './views/recorder';

/**
 * Bits a second the app's recordings take at most: the engine records Opus at 128 kbit/s by
 * default, and the container adds a few per cent; the rest is room.
 */
export const VOICE_MAX_BITS_PER_SECOND = 160_000;
/** Bytes read at most to learn a length before play (6 MB: 300 s at the rate above). */
export const VOICE_LENGTH_READ_MAX_BYTES = (MAX_RECORDING_SECONDS * VOICE_MAX_BITS_PER_SECOND) / 8;

/** Whether the address is read from the network (a data or blob URL is already in memory). */
export function fromNetwork(src: string): boolean {
  return !/^(data|blob):/i.test(src);
}

/**
 * The whole file at `src` when it ends within `max` bytes; null when it is longer (the read stops
 * there), when the service refuses it, or when it cannot be read. Aborting the signal stops the
 * read and rejects.
 */
export async function readAtMost(src: string, max: number, signal: AbortSignal): Promise<Blob | null> {
  // Not from the cache: the audio element's own request of the file was made without an origin, and
  // its cached answer carries no permission for the page to read it.
  const res = await fetch(src, { signal, cache: 'no-store' });
  if (!res.ok || !res.body) {
    await res.body?.cancel().catch(() => {});
    return null;
  }
  const stated = Number(res.headers.get('content-length') ?? NaN);
  if (stated > max) {
    await res.body.cancel().catch(() => {});
    return null;
  }
  const reader = res.body.getReader();
  const parts: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > max) {
      await reader.cancel().catch(() => {});
      return null;
    }
    parts.push(value);
  }
  return new Blob(parts as BlobPart[], { type: res.headers.get('content-type') || 'audio/webm' });
}
