// The small checks community actions share on the service's answers.
import { TEXT_BAD_REPLY } from '../core/report';

/** A list reply, or a failure: a reply of another shape is the service's fault, not an empty list. */
export function asList<T>(value: unknown): T[] {
  if (!Array.isArray(value)) throw new Error(TEXT_BAD_REPLY);
  return value.filter((v) => typeof v === 'object' && v !== null) as T[];
}

/** A record with a text id, or a failure. */
export function asRecord<T extends { id: string }>(value: unknown): T {
  if (
    typeof value !== 'object' ||
    value === null ||
    Array.isArray(value) ||
    typeof (value as { id?: unknown }).id !== 'string' ||
    !(value as { id: string }).id
  ) {
    throw new Error(TEXT_BAD_REPLY);
  }
  return value as T;
}

/** Writes text to the clipboard; true only when the clipboard took it. */
export async function writeClipboard(text: string): Promise<boolean> {
  try {
    if (typeof navigator === 'undefined' || !navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
