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

// Characters that draw nothing: controls, and those a text shows without a glyph (the bidi
// controls and marks, zero-width joiners, variation selectors, fillers).
const UNDRAWN = /[\p{Cc}\p{Default_Ignorable_Code_Point}]/gu;
// Marks with no letter before them to sit on.
const LEADING_MARKS = /^\p{M}+/u;

/**
 * The first `n` characters (code points, not UTF-16 units) of the name as it is drawn, in upper
 * case: characters that draw nothing left out, white space and marks without a letter trimmed
 * from its start; else `empty`.
 */
export function initials(name: string | undefined | null, n = 2, empty = '?'): string {
  const drawn = (name ?? '').replace(UNDRAWN, '').trim().replace(LEADING_MARKS, '');
  return Array.from(drawn).slice(0, n).join('').toUpperCase() || empty;
}

/** Characters of a name drawn at most: the service's own limit for display names. */
export const NAME_SHOWN = 64;

/** A name as drawn: whole up to NAME_SHOWN characters (code points), else its start and "…". */
export function shownName(name: string | undefined | null): string {
  const n = name ?? '';
  if (n.length <= NAME_SHOWN) return n;
  // Enough code units for NAME_SHOWN + 1 code points, whatever their width.
  const points = Array.from(n.slice(0, 2 * NAME_SHOWN + 2));
  return points.length > NAME_SHOWN ? `${points.slice(0, NAME_SHOWN).join('')}…` : n;
}

/** The colours an avatar without a colour of its own takes, picked by its name. */
export const NAME_COLORS = ['#6d5ef5', '#2f9e8f', '#d1693f', '#c2479b', '#3d8bd9', '#8a6ad6', '#b8861f', '#4f9a5b'];
/** What an avatar without a name shows and is coloured by: the product's Latin initial. */
const NAMELESS = 'Q';

export function nameColor(name: string | undefined | null): string {
  const t = (name ?? '').trim() || NAMELESS;
  let h = 0;
  for (const ch of t) h = (Math.imul(h, 31) + (ch.codePointAt(0) ?? 0)) >>> 0;
  return NAME_COLORS[h % NAME_COLORS.length];
}

/** An avatar's letter: the name's first character in upper case, or the product's initial. */
export function avatarInitial(name: string | undefined | null): string {
  return initials(name, 1, NAMELESS);
}

export type AvatarLook = { image: string } | { color: string; initial: string };

/**
 * What every avatar shows: the picture when its value is an accepted one; else its initial (the
 * name's first character in upper case) on the value's colour, else on the name's colour.
 */
export function avatarLook(value: unknown, name: string | undefined | null): AvatarLook {
  const image = safeImage(value);
  if (image) return { image };
  return { color: safeColor(value) ?? nameColor(name), initial: avatarInitial(name) };
}
