// Colours and images from the service reach the page only in these forms.
import { isLibraryGif } from '../gifs';
const HEX = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;
const DATA_IMAGE = /^data:image\/[a-z0-9.+-]+;base64,[A-Za-z0-9+/=]+$/i;
const GRADIENT = /^linear-gradient\(\d{1,3}deg(?:,\s?#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})){2,4}\)$/;
export const ACCENT = 'var(--color-accent)';

export function safeColor(value: unknown): string | undefined {
  return typeof value === 'string' && HEX.test(value) ? value : undefined;
}

/** A role colour: a hexadecimal colour or the theme's accent. */
export function safeRoleColor(value: unknown): string | undefined {
  return value === ACCENT ? value : safeColor(value);
}

export function safeImage(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  if (DATA_IMAGE.test(value) || isLibraryGif(value)) return value;
  try {
    return new URL(value).protocol === 'https:' ? value : undefined;
  } catch {
    return undefined;
  }
}

/** A banner or avatar link typed into the picker: https or an embedded picture (trimmed), else null. */
export function pickerLink(value: string): string | null {
  const v = value.trim();
  if (/^https:\/\/[^\s"'()\\<>]+$/i.test(v)) return v;
  if (DATA_IMAGE.test(v)) return v;
  return null;
}

/** A quoted, escaped CSS url() for an accepted image. */
export function cssUrl(image: string): string {
  return `url("${image.replace(/[\\"\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}")`;
}

/** Style properties for a banner: an accepted image, an accepted gradient, else the fallback gradient. */
export function bannerStyle(value: unknown, fallback: string): Record<string, string> {
  const image = typeof value === 'string' && (value.startsWith('http') || value.startsWith('data:') || isLibraryGif(value)) ? safeImage(value) : undefined;
  if (image) return { 'background-image': cssUrl(image), 'background-size': 'cover', 'background-position': 'center', 'background-repeat': 'no-repeat' };
  if (typeof value === 'string' && GRADIENT.test(value)) return { 'background-image': value };
  const color = safeColor(value);
  if (color) return { 'background-color': color };
  return { 'background-image': fallback };
}

/** The first `n` characters (code points, not UTF-16 units) in upper case. */
export function initials(name: string | undefined | null, n = 2): string {
  return (
    Array.from((name ?? '').trim())
      .slice(0, n)
      .join('')
      .toUpperCase() || '?'
  );
}
