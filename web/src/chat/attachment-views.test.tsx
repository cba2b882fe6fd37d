import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { For } from 'solid-js';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import type { Attachment } from '@shared/records';
import { resetMessagesStore } from './messages';
import { setMessagesStore } from './state';
import { FILE_NAME_SHOWN, shownFileName } from './text';
import { VOICE_LENGTH_READ_MAX_BYTES } from './voice-length';
import { AttachmentView } from './views/attachment-view';
import { PendingAttachmentsBar } from './views/pending-attachments-bar';
import { VoiceMessagePlayer } from './views/voice-message-player';

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => resetMessagesStore());
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('file names', () => {
  it.each([
    ['an empty name', '', ''],
    ['a short name', 'notes.pdf', 'notes.pdf'],
    ['a name at the bound', 'a'.repeat(FILE_NAME_SHOWN), 'a'.repeat(FILE_NAME_SHOWN)],
    ['a name one over the bound', 'a'.repeat(FILE_NAME_SHOWN + 1), `${'a'.repeat(FILE_NAME_SHOWN - 1)}…`],
    // The cut never ends inside a surrogate pair.
    ['an emoji across the cut', `${'a'.repeat(FILE_NAME_SHOWN - 2)}😀😀`, `${'a'.repeat(FILE_NAME_SHOWN - 2)}…`],
  ])('%s is drawn in at most the bound', (_what, name, shown) => {
    expect(shownFileName(name)).toBe(shown);
    expect(shownFileName(name).length).toBeLessThanOrEqual(FILE_NAME_SHOWN);
  });

  it('a name of a million characters is drawn bounded in the file card, the inline file, the picture and the pending chip', () => {
    const name = 'word '.repeat(200_000);
    const files: Attachment[] = [
      { url: '/api/v1/attachments/f', fileName: name, size: 2048 },
      { url: 'data:application/octet-stream;base64,AA==', fileName: name, size: 1 },
      { url: '/api/v1/attachments/p', fileName: name, contentType: 'image/png', size: 1 },
    ];
    setMessagesStore('pendingAttachments', [{ url: '/p', fileName: name, size: 1 }]);
    const { container } = render(() => (
      <>
        <For each={files}>{(a) => <AttachmentView a={a} />}</For>
        <PendingAttachmentsBar />
      </>
    ));
    const texts = [
      ...[...container.querySelectorAll('span')].filter((e) => e.children.length === 0).map((e) => e.textContent ?? ''),
      ...[...container.querySelectorAll('[title]')].map((e) => e.getAttribute('title') ?? ''),
      ...[...container.querySelectorAll('img')].map((e) => e.getAttribute('alt') ?? ''),
    ].filter((t) => t.startsWith('word'));
    // The card, the inline file, the picture's text, the chip and its tooltip.
    expect(texts).toHaveLength(5);
    for (const t of texts) {
      expect(t.length).toBeLessThanOrEqual(FILE_NAME_SHOWN);
      expect(t.endsWith('…')).toBe(true);
    }
    expect(container.textContent!.length).toBeLessThan(4 * FILE_NAME_SHOWN);
  });
});

describe('a voice message whose file states no length', () => {
  const CHUNK = 64 * 1024;
  interface Served {
    sent: number;
    stopped: boolean;
    fetches: number;
    cache?: RequestCache;
  }
  /** A service answering with `total` bytes (endless without), a chunk each time the reader asks. */
  function serveAudio(total = Infinity, stated?: number): Served {
    const served: Served = { sent: 0, stopped: false, fetches: 0 };
    vi.stubGlobal('fetch', (_url: string, init: RequestInit) => {
      served.fetches++;
      served.cache = init.cache;
      let control!: ReadableStreamDefaultController<Uint8Array>;
      const body = new ReadableStream<Uint8Array>(
        {
          start: (c) => void (control = c),
          pull: async (c) => {
            await flush();
            if (served.stopped) return;
            if (served.sent >= total) return c.close();
            const n = Math.min(CHUNK, total - served.sent);
            served.sent += n;
            c.enqueue(new Uint8Array(n));
          },
          cancel: () => void (served.stopped = true),
        },
        { highWaterMark: 0 },
      );
      init.signal?.addEventListener('abort', () => {
        served.stopped = true;
        control.error(new DOMException('aborted', 'AbortError'));
      });
      const headers: Record<string, string> = { 'content-type': 'audio/webm' };
      if (stated !== undefined) headers['content-length'] = String(stated);
      return Promise.resolve(new Response(body, { headers }));
    });
    return served;
  }

  /** The engine's audio element as the player sees it: a length, a position, its source. */
  function engine(audio: HTMLAudioElement) {
    const state = { duration: Infinity, at: 0, soughtToEnd: false };
    Object.defineProperty(audio, 'duration', { get: () => state.duration });
    Object.defineProperty(audio, 'currentTime', {
      get: () => state.at,
      set: (t: number) => {
        state.at = t;
        if (t > 1e6) state.soughtToEnd = true;
      },
    });
    vi.spyOn(audio, 'play').mockResolvedValue();
    vi.spyOn(audio, 'pause').mockImplementation(() => {});
    return state;
  }

  let observed: IntersectionObserverCallback | null = null;
  const inView = (yes: boolean) => observed!([{ isIntersecting: yes } as IntersectionObserverEntry], {} as IntersectionObserver);
  beforeEach(() => {
    observed = null;
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(cb: IntersectionObserverCallback) {
          observed = cb;
        }
        observe() {}
        disconnect() {}
      },
    );
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:voice'), revokeObjectURL: vi.fn() }));
  });

  const start = () => {
    const shown = render(() => <VoiceMessagePlayer src="https://api.example/api/v1/attachments/v.webm" />);
    const audio = document.querySelector('audio')!;
    const state = engine(audio);
    fireEvent(audio, new Event('loadedmetadata'));
    return { shown, audio, state };
  };
  const until = async (done: () => boolean) => {
    for (let i = 0; i < 2000 && !done(); i++) await flush();
  };

  it('a recording within the bound is read once, then its length is found in memory', async () => {
    const served = serveAudio(3 * CHUNK + 10);
    const { audio, state } = start();
    await until(() => audio.getAttribute('src') === 'blob:voice');
    expect(audio.getAttribute('src')).toBe('blob:voice');
    expect(served.sent).toBe(3 * CHUNK + 10);
    // Past the cache, where the audio element's own answer lies without the page's permission to read it.
    expect(served.cache).toBe('no-store');
    // The element now reads the file from memory, where seeking to the end costs no download.
    fireEvent(audio, new Event('emptied'));
    fireEvent(audio, new Event('loadedmetadata'));
    expect(state.soughtToEnd).toBe(true);
    state.duration = 3.4;
    fireEvent(audio, new Event('durationchange'));
    expect(state.at).toBe(0);
    expect(screen.getByTestId('voice-player').textContent).toContain('رسالة صوتية 0:03');
  });

  type Started = ReturnType<typeof start>;
  // What happens while the file is read, the most it may have sent by then, the length it states.
  it.each<[string, (t: Started) => void, number, number | undefined]>([
    ['an endless file stops at the bound', () => {}, VOICE_LENGTH_READ_MAX_BYTES, undefined],
    ['a file stated longer than the bound is not read', () => {}, 0, VOICE_LENGTH_READ_MAX_BYTES + 1],
    ['the row leaves the view', () => inView(false), 4 * CHUNK, undefined],
    ['the row is removed', (t) => t.shown.unmount(), 4 * CHUNK, undefined],
    ['play is pressed', () => fireEvent.click(screen.getByLabelText('Play voice note')), 4 * CHUNK, undefined],
  ])('%s: the read stops and the length stays unknown', async (name, act, most, stated) => {
    const served = serveAudio(Infinity, stated);
    const t = start();
    await until(() => served.stopped || served.sent >= 4 * CHUNK);
    if (most < VOICE_LENGTH_READ_MAX_BYTES) act(t);
    await until(() => served.stopped);
    expect(served.stopped, name).toBe(true);
    const sent = served.sent;
    for (let i = 0; i < 20; i++) await flush();
    expect(served.sent).toBe(sent);
    expect(sent).toBeLessThanOrEqual(most + CHUNK);
    expect(t.state.soughtToEnd).toBe(false);
    if (name !== 'the row is removed') {
      expect(t.audio.getAttribute('src')).toBe('https://api.example/api/v1/attachments/v.webm');
      expect(screen.getByTestId('voice-player').textContent).toContain('رسالة صوتية 0:00');
    }
  });

  it('a read stopped because the row left the view starts again when it is back', async () => {
    const served = serveAudio();
    start();
    await until(() => served.sent >= 2 * CHUNK);
    inView(false);
    await until(() => served.stopped);
    expect(served.fetches).toBe(1);
    served.stopped = false;
    served.sent = 0;
    inView(true);
    await until(() => served.sent >= CHUNK);
    expect(served.fetches).toBe(2);
  });
});
