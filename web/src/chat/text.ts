// Pure helpers of the chat views: mention tokens, attachment kinds, sizes, URLs and reaction maps.
import type { Attachment, Message } from '@shared/records';
import type { MessageSeq } from './history';

export const SPECIAL_MENTIONS = ['everyone', 'here', 'الجميع', 'هنا'];
const TOKEN = /@[A-Za-z0-9_\-\u0600-\u06FF]+/g;
/** What may stand before "@" and after the name: the ends, white space or punctuation. */
const EDGE_BEFORE = String.raw`(?:^|[\s\p{P}\p{S}])`;
const EDGE_AFTER = String.raw`(?=$|[\s\p{P}\p{S}])`;

export type Piece = { kind: 'text'; text: string } | { kind: 'mention'; text: string };

/** The text cut into plain runs and mention tokens, in order; joined they give the text back. */
export function tokenize(text: string): Piece[] {
  const out: Piece[] = [];
  let last = 0;
  for (const m of text.matchAll(TOKEN)) {
    const at = m.index ?? 0;
    if (at > last) out.push({ kind: 'text', text: text.slice(last, at) });
    out.push({ kind: 'mention', text: m[0] });
    last = at + m[0].length;
  }
  if (last < text.length) out.push({ kind: 'text', text: text.slice(last) });
  return out;
}

/**
 * Code units of a message's text drawn at most (twice what the service takes in one message):
 * what one message costs the page stays bounded whatever the service sends. The whole text is
 * still held, searched and copied.
 */
export const MESSAGE_TEXT_SHOWN = 8000;
/** Code units of a quoted message's text drawn on its one line. */
export const QUOTE_TEXT_SHOWN = 300;
/** Longest run of text in one text node: the engine lays out one long run in more than linear time. */
export const TEXT_RUN_MAX = 1000;

const isHighSurrogate = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isBlank = (c: number) => c === 0x20 || c === 0x0a || c === 0x09 || c === 0x0d;

/** The text up to `max` code units, never ending inside a surrogate pair. */
export function shownPart(text: string, max: number): string {
  if (text.length <= max) return text;
  return text.slice(0, isHighSurrogate(text.charCodeAt(max - 1)) ? max - 1 : max);
}

/** A run cut into pieces of at most `max` code units, each after white space where its second half has some. */
export function splitRun(text: string, max = TEXT_RUN_MAX): string[] {
  if (text.length <= max) return [text];
  const out: string[] = [];
  let at = 0;
  while (text.length - at > max) {
    let end = at + max;
    let i = end - 1;
    while (i > at + max / 2 && !isBlank(text.charCodeAt(i))) i--;
    if (i > at + max / 2) end = i + 1;
    else if (isHighSurrogate(text.charCodeAt(end - 1))) end--;
    out.push(text.slice(at, end));
    at = end;
  }
  out.push(text.slice(at));
  return out;
}

/** Code units of a file name drawn at most (what file systems keep); a longer name is cut and ends in "…". */
export const FILE_NAME_SHOWN = 255;

/** A file name as drawn: whole up to FILE_NAME_SHOWN, else its start and "…". */
export function shownFileName(name: string | null | undefined): string {
  const n = name ?? '';
  return n.length <= FILE_NAME_SHOWN ? n : `${shownPart(n, FILE_NAME_SHOWN - 1)}…`;
}

/** Mention tokens of one message drawn as chips at most; later ones are drawn as text. */
export const MENTION_CHIPS_MAX = 50;

/**
 * A message's text for drawing: its start (see MESSAGE_TEXT_SHOWN) as text pieces of bounded
 * length and at most MENTION_CHIPS_MAX chips; joined, the pieces give that start back.
 */
export function messagePieces(text: string): { pieces: Piece[]; cut: boolean } {
  const shown = shownPart(text, MESSAGE_TEXT_SHOWN);
  const pieces: Piece[] = [];
  let run = '';
  let chips = 0;
  const endRun = () => {
    if (run) for (const t of splitRun(run)) pieces.push({ kind: 'text', text: t });
    run = '';
  };
  for (const p of tokenize(shown)) {
    if (p.kind === 'mention' && chips < MENTION_CHIPS_MAX) {
      endRun();
      pieces.push(p);
      chips++;
    } else run += p.text;
  }
  endRun();
  return { pieces, cut: shown.length < text.length };
}

export function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');
}

const patterns = new Map<string, RegExp | null>();

/** A pattern for "@name" between edges, from the names taken literally; empty names are left out. */
export function mentionPattern(names: ReadonlyArray<string | null | undefined>): RegExp | null {
  const key = names.map((n) => n ?? '').join('\u0000');
  if (patterns.has(key)) return patterns.get(key)!;
  const made = buildPattern(names);
  if (patterns.size > 64) patterns.clear();
  patterns.set(key, made);
  return made;
}

function buildPattern(names: ReadonlyArray<string | null | undefined>): RegExp | null {
  const parts = names
    .map((n) => (n ?? '').trim())
    .filter((n) => n.length > 0)
    .map(escapeRegExp);
  if (parts.length === 0) return null;
  return new RegExp(`${EDGE_BEFORE}@(?:${parts.join('|')})${EDGE_AFTER}`, 'iu');
}

export interface Me {
  id?: string | null;
  username?: string | null;
  displayName?: string | null;
}

/** Whether a message addresses the signed-in user: a special word, the user's names, or a reply to them by someone else. */
export function isMentioned(msg: Message, me: Me | null, replied: Message | null | undefined): boolean {
  const text = msg.content ?? '';
  const special = mentionPattern(SPECIAL_MENTIONS)!;
  if (special.test(text)) return true;
  if (!me) return false;
  const own = mentionPattern([me.username, me.displayName]);
  if (own && own.test(text)) return true;
  if (replied && msg.authorId && msg.authorId !== me.id) {
    if (me.id && replied.authorId === me.id) return true;
    if (me.username && replied.authorUsername && replied.authorUsername.toLowerCase() === me.username.toLowerCase()) return true;
  }
  return false;
}

/** Whether a token alone names a special word or the user. */
export function isMentionToken(token: string, me: Me | null): boolean {
  if (mentionPattern(SPECIAL_MENTIONS)!.test(token)) return true;
  const own = me ? mentionPattern([me.username, me.displayName]) : null;
  return !!own && own.test(token);
}

const IMAGE_EXT = ['.png', '.jpg', '.jpeg', '.gif', '.webp', '.bmp', '.svg'];
const AUDIO_EXT = ['.webm', '.mp3', '.ogg', '.wav', '.m4a', '.aac'];

function ext(name: string | undefined): string {
  if (!name) return '';
  const i = name.lastIndexOf('.');
  return i < 0 ? '' : name.slice(i).toLowerCase();
}

export function isImage(a: Pick<Attachment, 'contentType' | 'fileName'>): boolean {
  return (a.contentType ?? '').toLowerCase().startsWith('image/') || IMAGE_EXT.includes(ext(a.fileName));
}

export function isAudio(a: Pick<Attachment, 'contentType' | 'fileName'>): boolean {
  return (a.contentType ?? '').toLowerCase().startsWith('audio/') || AUDIO_EXT.includes(ext(a.fileName));
}

/** A picture or a sound: what the app itself shows or plays (from a data URL too). */
export function isMedia(a: Pick<Attachment, 'contentType' | 'fileName'>): boolean {
  return isImage(a) || isAudio(a);
}

/** An attachment's address: absolute links and data URLs as they are, service paths under the API base. */
export function resolveUrl(url: string | undefined, base: string): string {
  if (!url) return '';
  if (/^(https?:|data:)/i.test(url)) return url;
  return base.replace(/\/+$/, '') + (url.startsWith('/') ? url : `/${url}`);
}

/** Whether an address may be put into the page as a picture or a link (no script schemes). */
export function isSafeUrl(url: string): boolean {
  return /^(https?:\/\/|\/)/i.test(url) || /^data:(image|audio|video)\/[a-z0-9.+-]+;base64,/i.test(url) || /^blob:/i.test(url);
}

export function formatSize(bytes: number | undefined): string {
  const n = Number(bytes) || 0;
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1048576).toFixed(1)} MB`;
}

/** A reaction map with only list values, each a new list of texts; anything else gives an empty map. */
export function cleanReactions(value: unknown): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return out;
  for (const [emoji, ids] of Object.entries(value)) {
    if (Array.isArray(ids)) out[emoji] = ids.filter((x): x is string => typeof x === 'string');
  }
  return out;
}

/** Reaction buttons drawn under one message at most; the others are counted. */
export const REACTIONS_SHOWN = 20;
/** Code units of one reaction's emoji, as the service bounds it: longer keys are no emoji and are not drawn. */
export const REACTION_KEY_MAX = 64;

/** The reactions to draw, in the map's order (emojis with someone behind them), and how many more there are. */
export function shownReactions(value: unknown): { shown: Array<[string, unknown[]]>; more: number } {
  const shown: Array<[string, unknown[]]> = [];
  let more = 0;
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return { shown, more };
  for (const [emoji, ids] of Object.entries(value)) {
    if (!Array.isArray(ids) || ids.length === 0 || emoji.length > REACTION_KEY_MAX) continue;
    if (shown.length < REACTIONS_SHOWN) shown.push([emoji, ids]);
    else more++;
  }
  return { shown, more };
}

/** The list itself without a query, else a new array of the messages whose text or author has it. */
export function searchMessages(list: MessageSeq, query: string): MessageSeq {
  const q = query.trim().toLowerCase();
  if (!q) return list;
  const out: Message[] = [];
  for (let i = 0; i < list.length; i++) {
    const m = list.at(i)!;
    if ([m.content, m.authorDisplayName, m.authorUsername].some((t) => (t ?? '').toLowerCase().includes(q))) out.push(m);
  }
  return out;
}
