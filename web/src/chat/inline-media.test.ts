import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../core/api';
import { resetUiStore } from '../core/stores/ui';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { resetNavStore, selectTextChannel, setNavStore } from '../community/nav';
import { flush, serveRoutes } from '../test/fakes';
import { resetMessagesStore } from './messages';
import { messagesStore, setMessagesStore } from './state';
import { attachFile, TEXT_NOT_MEDIA_INLINE } from './composer';
import { mediaTypeOf } from './inline-media';

const bytes = (...parts: Array<string | number[]>) => new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const PNG = bytes([0x89], 'PNG\r\n\x1a\n', [0, 0, 0, 13], 'IHDR');
const OGG = bytes('OggS', [0, 2, 0, 0, 0, 0, 0, 0, 0, 0]);
const WEBM = bytes([0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81]);
const TEXT = bytes('Permission is hereby granted, free of charge');

beforeEach(async () => {
  apiClient.setSessionTokens('at', 'rt', { id: 'u1', username: 'sara' });
  vi.spyOn(apiClient, 'connectWebSocket').mockImplementation(() => {});
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  resetNavStore();
  resetUiStore();
  resetUserStore();
  resetMessagesStore();
  setUserStore('currentUser', { id: 'u1', username: 'sara' });
  setNavStore({ navMode: 'server', activeServerId: 's1', channels: [{ id: 'c1', name: 'a', kind: 'text', serverId: 's1' }] } as never);
  // The service cannot be reached: what is attached is kept inline or refused.
  serveRoutes({
    'GET /api/v1/channels/c1/messages': { status: 200, body: { messages: [], hasMore: false } },
    'POST /api/v1/channels/c1/attachments': 'network',
  });
  selectTextChannel('c1');
  for (let i = 0; i < 5; i++) await flush();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('files kept inline while the service is away', () => {
  // name, the engine's type, the type it is kept under (null: refused), content.
  it.each<[string, string, string | null, Uint8Array<ArrayBuffer>]>([
    ['LICENSE', '', null, TEXT],
    ['Makefile', '', null, bytes('all:\n\tcc -o x x.c\n')],
    ['empty', '', null, new Uint8Array(0)],
    ['notes.png', 'text/plain', null, TEXT],
    // The engine types a file by its name: a text named like a picture comes typed as one.
    ['notes.png', 'image/png', null, TEXT],
    ['clip.webm', 'audio/webm', null, TEXT],
    ['photo.jpg', 'image/jpeg', 'image/png', PNG],
    ['a.zip', 'application/zip', null, bytes('PK', [3, 4, 20, 0])],
    ['movie.mp4', 'video/mp4', null, bytes([0, 0, 0, 0x18], 'ftypisom')],
    ['photo', '', 'image/png', PNG],
    ['voice', '', 'audio/ogg', OGG],
    ['recording.webm', '', 'audio/webm', WEBM],
    ['p.png', 'image/png', 'image/png', PNG],
    ['v.webm', 'audio/webm', 'audio/webm', WEBM],
  ])('%s (%j) is kept as %s', async (name, type, kept, content) => {
    setMessagesStore({ pendingAttachments: [], chatError: '' });
    const ok = await attachFile(new File([content], name, type ? { type } : {}));
    expect(ok).toBe(kept !== null);
    if (kept === null) {
      expect(messagesStore.pendingAttachments).toEqual([]);
      expect(messagesStore.chatError).toBe(TEXT_NOT_MEDIA_INLINE);
      return;
    }
    const [a] = messagesStore.pendingAttachments;
    expect(a.contentType).toBe(kept);
    // The data URL names the same kind, so the row can show or play it.
    expect(a.url.startsWith(`data:${kept};base64,`)).toBe(true);
    expect(a.fileName).toBe(name);
  });
});

describe('a file the service cannot take now (503)', () => {
  it.each<[string, Uint8Array<ArrayBuffer>, string, string | null]>([
    ['a picture is kept inline', PNG, 'p.png', 'image/png'],
    ['a text is refused in the user’s language', TEXT, 'notes.png', null],
  ])('%s', async (_name, content, name, kept) => {
    serveRoutes({
      'GET /api/v1/channels/c1/messages': { status: 200, body: { messages: [], hasMore: false } },
      'POST /api/v1/channels/c1/attachments': { status: 503, body: { code: 'unavailable', message: 'Service temporarily unavailable' } },
    });
    setMessagesStore({ pendingAttachments: [], chatError: '' });
    expect(await attachFile(new File([content], name, { type: 'image/png' }))).toBe(kept !== null);
    expect(messagesStore.pendingAttachments.map((a) => a.contentType)).toEqual(kept ? [kept] : []);
    expect(messagesStore.chatError).toBe(kept ? '' : TEXT_NOT_MEDIA_INLINE);
  });
});

describe('kinds by first bytes', () => {
  it.each<[string, Uint8Array, string | null]>([
    ['PNG', PNG, 'image/png'],
    ['JPEG', bytes([0xff, 0xd8, 0xff, 0xe0]), 'image/jpeg'],
    ['GIF', bytes('GIF89a', [1, 0]), 'image/gif'],
    ['WebP', bytes('RIFF', [0, 0, 0, 0], 'WEBPVP8 '), 'image/webp'],
    ['BMP', bytes('BM', [0, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0]), 'image/bmp'],
    ['WAV', bytes('RIFF', [0, 0, 0, 0], 'WAVEfmt '), 'audio/wav'],
    ['AVI (RIFF, no picture or sound the app plays)', bytes('RIFF', [0, 0, 0, 0], 'AVI LIST'), null],
    ['WebM', WEBM, 'audio/webm'],
    ['Ogg', OGG, 'audio/ogg'],
    ['MP3 with a tag', bytes('ID3', [4, 0, 0]), 'audio/mpeg'],
    ['MP3 frame', bytes([0xff, 0xfb, 0x90, 0x64]), 'audio/mpeg'],
    ['AAC stream', bytes([0xff, 0xf1, 0x50, 0x80]), 'audio/aac'],
    ['M4A', bytes([0, 0, 0, 0x20], 'ftypM4A ', [0, 0, 0, 0]), 'audio/mp4'],
    ['MP4 video', bytes([0, 0, 0, 0x18], 'ftypisom'), null],
    ['text starting "BM"', bytes('BM'), null],
    ['PDF', bytes('%PDF-1.7'), null],
    ['nothing', new Uint8Array(0), null],
  ])('%s', (_name, b, want) => expect(mediaTypeOf(b)).toBe(want));
});
