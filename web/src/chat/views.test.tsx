import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import type { Message } from '@shared/records';
import { apiClient } from '../core/api';
import { resetUiStore, setUiStore } from '../core/stores/ui';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { handleServerEvent } from '../core/dispatcher';
import { navStore, resetNavStore, selectTextChannel, setNavStore } from '../community/nav';
import { flush, serveRoutes } from '../test/fakes';
import * as composerActions from './composer';
import * as outboxActions from './outbox';
import { messageHistory, messagesStore, setMessagesStore } from './state';
import * as messageActions from './messages';
import { resetMessagesStore } from './messages';
import { chatEndpoints } from './api';
import { ChatView } from './views/chat-view';
import { Composer } from './views/composer';
import { VoiceMessagePlayer } from './views/voice-message-player';
import { gifUrl } from '../core/gifs';
import { MENTION_CHIPS_MAX, MESSAGE_TEXT_SHOWN, REACTIONS_SHOWN, TEXT_RUN_MAX } from './text';

const ME = { id: 'u1', username: 'sara', displayName: 'Sara' };
const msg = (id: string, extra: Partial<Message> = {}): Message => ({
  id,
  channelId: 'c1',
  authorId: 'u2',
  authorUsername: 'omar',
  content: id,
  createdAt: '2026-01-01T10:00:00.000Z',
  ...extra,
});

beforeEach(async () => {
  resetUiStore();
  resetUserStore();
  resetNavStore();
  resetMessagesStore();
  setUserStore('currentUser', ME);
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation(() => {});
  // The channel opened below reads its newest page: an empty one (the tests put in what they show).
  serveRoutes({ 'GET /api/v1/channels/c1/messages': { status: 200, body: { messages: [], hasMore: false } } });
  setNavStore({
    navMode: 'server',
    activeServerId: 's1',
    servers: [{ id: 's1', name: 'S', ownerId: 'u2' }],
    activeTextChannelId: 'c1',
    channels: [{ id: 'c1', name: 'general', kind: 'text', serverId: 's1' }],
  });
  for (let i = 0; i < 10; i++) await flush();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('message rendering', () => {
  it('shows hostile text, names and file names as text, never as markup', () => {
    const hostile = '<img src=x onerror="window.__pwned=1"><b>bold</b>\u202Eevil\nline2 @a[b';
    setNavStore('members', [{ userId: 'u2', username: 'omar', displayName: 'a[b' }]);
    messageHistory.reset([
      msg('m1', {
        content: hostile,
        authorDisplayName: '<i>omar</i>',
        attachments: [{ url: '/api/v1/attachments/f', fileName: '<script>x</script>.pdf', size: 2048 }],
      }),
    ]);
    render(() => <ChatView />);
    const text = screen.getByTestId('message-text');
    expect(text.textContent).toBe(hostile);
    expect(text.querySelector('img, b')).toBeNull();
    expect(document.querySelector('i, script')).toBeNull();
    expect(screen.getByTestId('message-author').textContent).toBe('<i>omar</i>');
    expect(screen.getByTestId('attachment-file').textContent).toContain('<script>x</script>.pdf');
    expect(screen.getByTestId('attachment-file').textContent).toContain('2 KB');
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it('never links a script scheme or an HTML data URL', () => {
    messageHistory.reset([
      msg('m1', {
        attachments: [
          { url: 'javascript:alert(1)', fileName: 'x.pdf' },
          { url: 'data:text/html;base64,PGI+', fileName: 'y.pdf' },
        ],
      }),
    ]);
    render(() => <ChatView />);
    const links = screen.getAllByTestId('attachment-file').map((a) => a.getAttribute('href') ?? '');
    expect(links).toHaveLength(1);
    expect(links[0].startsWith('javascript:')).toBe(false);
    expect(new URL(links[0]).origin).toBe(new URL(apiClient.getBaseUrl()).origin);
  });

  it.each([
    ['a PDF', 'data:application/pdf;base64,JVBE', 'notes.pdf', 'inline'],
    ['a ZIP', 'data:application/zip;base64,UEsD', 'a.zip', 'inline'],
    ['a text file', 'data:text/plain;base64,aGk=', 'a.txt', 'inline'],
    ['an HTML page', 'data:text/html;base64,PGI+', 'y.html', 'inline'],
    ['a video', 'data:video/mp4;base64,AAAA', 'v.mp4', 'inline'],
    ['a picture', 'data:image/png;base64,AAAA', 'p.png', 'picture'],
    ['a voice message', 'data:audio/webm;base64,AAAA', 'v.webm', 'player'],
  ])('%s carried inline shows as what the app can do with it', (_name, url, fileName, kind) => {
    messageHistory.reset([msg('m1', { attachments: [{ url, fileName, size: 2048 }] })]);
    render(() => <ChatView />);
    const shown = { inline: 'attachment-inline-file', picture: 'attachment-image', player: 'voice-player' }[kind]!;
    expect(screen.getByTestId(shown)).toBeTruthy();
    if (kind === 'inline') expect(screen.getByTestId(shown).textContent).toBe(`📄${fileName}2.0 KB`);
    expect(document.querySelector('[data-testid=message-row] a')).toBeNull();
  });

  it('in a DM shows no crown from the last server and delete only on own messages', () => {
    setNavStore({ navMode: 'dms', activeDmThreadId: 't1', members: [{ userId: 'u2', username: 'omar', permissions: 2047 }] });
    messageHistory.reset([msg('theirs'), msg('mine', { authorId: 'u1', createdAt: '2026-01-01T11:00:00.000Z' })]);
    render(() => <ChatView />);
    expect(document.querySelector('[title="مالك السيرفر"], [title="مشرف"]')).toBeNull();
    const rows = screen.getAllByTestId('message-row');
    // The toolbar is made when the pointer first comes to a row.
    expect(rows[1].querySelector('[data-testid="delete"]')).toBeNull();
    rows.forEach((r) => fireEvent.pointerEnter(r));
    expect(rows[0].querySelector('[data-testid="delete"]')).toBeNull();
    expect(rows[1].querySelector('[data-testid="delete"]')).not.toBeNull();
  });

  /** Opens c1 and fails a send of each text there: the rows not sent, oldest first. */
  async function notSentRows(texts: string[], answer: () => Promise<{ status: number; body?: unknown }> | { status: number; body?: unknown }) {
    serveRoutes({ 'GET /api/v1/channels/c1/messages': { status: 200, body: { messages: [] } }, 'POST /api/v1/channels/c1/messages': answer });
    selectTextChannel('c1');
    for (let i = 0; i < 5; i++) await flush();
    for (const t of texts) {
      setMessagesStore('draftMessage', t);
      await composerActions.sendMessage();
    }
    return messageHistory.held.toArray().map((m) => m.id);
  }
  const refused = () => ({ status: 500, body: { code: 'x', message: 'A message holds at most 4000 characters' } });

  it('a row not sent offers retry and discard, and is marked while it is one', async () => {
    const [first] = await notSentRows(['x'], refused);
    const retry = vi.spyOn(outboxActions, 'retrySend').mockResolvedValue();
    render(() => <ChatView />);
    expect(screen.getByTestId('not-sent')).toBeTruthy();
    fireEvent.click(screen.getByTestId('retry-send'));
    expect(retry).toHaveBeenCalledWith(first);
    retry.mockRestore();
    // Marked and unmarked while drawn, as the outbox gains and loses rows.
    setMessagesStore('draftMessage', 'y');
    await composerActions.sendMessage();
    expect(screen.getAllByTestId('not-sent')).toHaveLength(2);
    fireEvent.click(screen.getAllByTestId('discard-unsent')[0]);
    expect(screen.getAllByTestId('not-sent')).toHaveLength(1);
    expect(document.getElementById(`msg-${first}`)).toBeNull();
  });

  it('a row not sent shows why; retry, discard and the menu delete wait while an attempt is on its way', async () => {
    let answer: (r: { status: number; body?: unknown }) => void = () => {};
    let calls = 0;
    const [id] = await notSentRows(['x'], () => (calls++ === 0 ? refused() : new Promise((r) => (answer = r))));
    render(() => <ChatView />);
    expect(screen.getByTestId('not-sent-reason').textContent).toBe('A message holds at most 4000 characters');
    const buttons = () => [screen.getByTestId('retry-send'), screen.getByTestId('discard-unsent')] as HTMLButtonElement[];
    expect(buttons().map((b) => b.disabled)).toEqual([false, false]);
    fireEvent.click(screen.getByTestId('retry-send'));
    await flush();
    expect(buttons().map((b) => b.disabled)).toEqual([true, true]);
    fireEvent.contextMenu(document.getElementById(`msg-${id}`)!);
    const del = screen.getAllByRole('menuitem').find((b) => b.textContent?.trim() === 'حذف الرسالة') as HTMLButtonElement;
    expect(del.disabled).toBe(true);
    answer(refused());
    for (let i = 0; i < 5; i++) await flush();
    expect(buttons().map((b) => b.disabled)).toEqual([false, false]);
    expect(del.disabled).toBe(false);
  });
});

describe('message menu', () => {
  let copied: string[] = [];
  beforeEach(() => {
    copied = [];
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t: string) => void copied.push(t) } });
    vi.spyOn(chatEndpoints, 'deleteChannelMessage').mockResolvedValue(undefined);
  });
  afterEach(() => {
    delete (navigator as { clipboard?: unknown }).clipboard;
  });
  const rowOf = (id: string) => document.getElementById(`msg-${id}`)!;
  const item = (text: string) => screen.getAllByRole('menuitem').find((b) => b.textContent?.trim() === text)!;

  it.each([
    ['رد مع اقتباس', () => expect(messagesStore.replyingToMessage?.id).toBe('m1')],
    ['نسخ النص', () => expect(copied).toEqual(['hello'])],
    ['نسخ معرف الرسالة', () => expect(copied).toEqual(['m1'])],
    [
      'حذف الرسالة',
      () => {
        expect(chatEndpoints.deleteChannelMessage).toHaveBeenCalledWith('c1', 'm1');
        expect(document.getElementById('msg-m1')).toBeNull();
      },
    ],
  ])('"%s" closes the menu and acts on its message', async (text, check) => {
    messageHistory.reset([msg('m1', { authorId: 'u1', content: 'hello' }), msg('m2')]);
    render(() => <ChatView />);
    fireEvent.contextMenu(rowOf('m1'));
    fireEvent.click(item(text));
    await flush();
    expect(screen.queryByRole('menu')).toBeNull();
    check();
  });

  it('a right-click on another message while the menu is open acts on that one', async () => {
    messageHistory.reset([msg('m1', { authorId: 'u1' }), msg('m2', { authorId: 'u1' })]);
    render(() => <ChatView />);
    fireEvent.contextMenu(rowOf('m1'));
    fireEvent.contextMenu(rowOf('m2'));
    fireEvent.click(item('حذف الرسالة'));
    await flush();
    expect(chatEndpoints.deleteChannelMessage).toHaveBeenCalledWith('c1', 'm2');
    expect(screen.getAllByTestId('message-row').map((r) => r.dataset.messageId)).toEqual(['m1']);
  });

  it('closes when its message is deleted by another user', () => {
    messageHistory.reset([msg('m1'), msg('m2')]);
    render(() => <ChatView />);
    fireEvent.contextMenu(rowOf('m1'));
    expect(screen.getByRole('menu')).toBeTruthy();
    messageActions.applyMessageDeleted('m2');
    expect(screen.getByRole('menu')).toBeTruthy();
    messageActions.applyMessageDeleted('m1');
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('writing direction of user text', () => {
  const dirOf = (el: Element | null) => {
    // The direction an element's text takes: its own, or what it isolates into.
    for (let e = el; e; e = e.parentElement) if (e.getAttribute('dir')) return e.getAttribute('dir');
    return null;
  };

  it.each([
    [false, 'right'],
    [true, ''],
  ])('message text takes its own direction (per-message side %s: aligned %j)', (perMessage, align) => {
    setUiStore({ locale: 'ar', perMessageDir: perMessage });
    messageHistory.reset([msg('m1', { content: 'Hello!' })]);
    render(() => <ChatView />);
    const text = screen.getByTestId('message-text');
    expect(text.getAttribute('dir')).toBe('auto');
    expect(text.style.textAlign).toBe(align);
  });

  it('names, handles, quotes and file names are isolated with their own direction', () => {
    setUiStore('locale', 'ar');
    setNavStore('members', [{ userId: 'u2', username: 'omar', displayName: 'Omar!' }]);
    const quoted = msg('q', { content: 'Hi!', authorDisplayName: 'Lina!' });
    messageHistory.reset([
      quoted,
      msg('m1', { authorDisplayName: 'Omar!', replyTo: quoted, replyToId: 'q', attachments: [{ url: '/f', fileName: 'notes!.pdf', size: 1 }] }),
    ]);
    setMessagesStore({ replyingToMessage: quoted, draftMessage: 'hi @om', pendingAttachments: [{ url: '/p', fileName: 'report!.pdf', size: 1 }] });
    render(() => <ChatView />);
    const inRow = (text: string) =>
      [...document.querySelectorAll('[data-testid=message-list] *')].find((e) => e.children.length === 0 && e.textContent === text)!;
    const bar = screen.getByTestId('reply-bar');
    const mention = screen.getByTestId('mentions');
    const cases: Array<[string, Element | null, string]> = [
      ['author name', screen.getAllByTestId('message-author')[1], 'auto'],
      ['quoted author', inRow('Lina!').closest('button'), 'auto'],
      ['quoted text', screen.getByTitle('الانتقال إلى الرسالة الأصلية'), 'auto'],
      ['file name', inRow('notes!.pdf'), 'auto'],
      ['reply bar name', [...bar.querySelectorAll('span')].find((e) => e.textContent === '@Lina!')!, 'auto'],
      ['reply bar text', [...bar.querySelectorAll('span')].find((e) => e.textContent === 'Hi!')!, 'auto'],
      ['pending file name', screen.getByTitle('report!.pdf'), 'auto'],
      ['mention candidate name', [...mention.querySelectorAll('span')].find((e) => e.textContent === 'Omar!')!, 'auto'],
      ['mention candidate handle', [...mention.querySelectorAll('span')].find((e) => e.textContent === '@omar')!, 'ltr'],
      ['conversation title', screen.getByTestId('chat-title'), 'auto'],
      ['typing line', screen.getByTestId('typing-line'), 'auto'],
      // The field has no direction of its own: "Hi there!" stays so in the Arabic interface.
      ['composer field', screen.getByTestId('composer'), 'auto'],
    ];
    for (const [name, el, dir] of cases) expect(dirOf(el), name).toBe(dir);
  });
});

describe('message menu', () => {
  it('takes the focus when it opens, so Escape closes it at once', async () => {
    messageHistory.reset([msg('m1')]);
    render(() => <ChatView />);
    fireEvent.contextMenu(screen.getByTestId('message-row'), { clientX: 10, clientY: 10 });
    const menu = screen.getByRole('menu');
    await flush();
    expect(document.activeElement).toBe(menu);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    // Opened again from another place while focus is elsewhere: it takes the focus again.
    fireEvent.contextMenu(screen.getByTestId('message-row'), { clientX: 10, clientY: 10 });
    await flush();
    screen.getByTestId('composer').focus();
    fireEvent.contextMenu(screen.getByTestId('message-row'), { clientX: 40, clientY: 40 });
    await flush();
    expect(document.activeElement).toBe(screen.getByRole('menu'));
  });
});

describe('composer input', () => {
  const paste = (target: EventTarget, file: File) => {
    const e = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(e, 'clipboardData', { value: { files: [file], items: [] } });
    target.dispatchEvent(e);
    return e;
  };

  it('a pasted image attaches only when aimed at the composer', async () => {
    const attach = vi.spyOn(composerActions, 'attachFile').mockResolvedValue(true);
    render(() => (
      <>
        <input data-testid="other" />
        <Composer />
      </>
    ));
    const file = new File(['x'], 'a.png', { type: 'image/png' });
    paste(screen.getByTestId('other'), file);
    expect(attach).not.toHaveBeenCalled();
    const e = paste(screen.getByTestId('composer'), file);
    await flush();
    expect(e.defaultPrevented).toBe(true);
    expect(attach).toHaveBeenCalledTimes(1);
  });

  it('Enter sends, but not while an input method is composing; Shift+Enter does not send', () => {
    const send = vi.spyOn(composerActions, 'sendMessage').mockResolvedValue();
    render(() => <Composer />);
    const field = screen.getByTestId('composer');
    fireEvent.input(field, { target: { value: 'مرحبا' } });
    fireEvent.compositionStart(field);
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.compositionEnd(field);
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    expect(send).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(send).toHaveBeenCalledTimes(1);
  });

  it('a drop is always kept from the engine; the overlay shows only for file drags', () => {
    render(() => <ChatView />);
    const view = screen.getByTestId('chat-view');
    const drag = (type: string, types: string[]) => {
      const e = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
      Object.defineProperty(e, 'dataTransfer', { value: { types, files: [] } });
      view.dispatchEvent(e);
      return e;
    };
    drag('dragover', ['text/uri-list']);
    expect(screen.queryByTestId('drop-overlay')).toBeNull();
    drag('dragover', ['Files']);
    expect(screen.queryByTestId('drop-overlay')).not.toBeNull();
    expect(drag('drop', ['text/uri-list']).defaultPrevented).toBe(true);
    expect(screen.queryByTestId('drop-overlay')).toBeNull();
  });
});

describe('voice recorder', () => {
  class FakeRecorder {
    static last: FakeRecorder | null = null;
    static fail = false;
    static isTypeSupported = () => true;
    state: 'inactive' | 'recording' = 'inactive';
    ondataavailable: ((e: { data: Blob }) => void) | null = null;
    onstop: ((e: Event) => void) | null = null;
    onerror: (() => void) | null = null;
    constructor() {
      if (FakeRecorder.fail) throw new Error('unsupported');
      FakeRecorder.last = this;
    }
    start() {
      this.state = 'recording';
    }
    stop() {
      this.state = 'inactive';
      this.ondataavailable?.({ data: new Blob(['abc']) });
      this.onstop?.(new Event('stop'));
    }
  }
  let stopped = 0;
  beforeEach(() => {
    stopped = 0;
    FakeRecorder.fail = false;
    vi.stubGlobal('MediaRecorder', FakeRecorder);
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getUserMedia: async () => ({ getTracks: () => [{ stop: () => stopped++ }] }) },
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const startRecording = async () => {
    fireEvent.click(screen.getByTestId('record'));
    for (let i = 0; i < 5; i++) await flush();
  };

  it.each([
    ['cancel', () => fireEvent.click(screen.getByTitle('إلغاء التسجيل'))],
    ['unmount', () => cleanup()],
    ['recorder error', () => FakeRecorder.last!.onerror!()],
  ])('releases the microphone on %s and sends nothing', async (_name, end) => {
    const send = vi.spyOn(composerActions, 'sendMessage').mockResolvedValue();
    render(() => <Composer />);
    await startRecording();
    end();
    await flush();
    expect(stopped).toBe(1);
    expect(send).not.toHaveBeenCalled();
  });

  it('releases the microphone when the recorder cannot start after the stream was had', async () => {
    FakeRecorder.fail = true;
    render(() => <Composer />);
    await startRecording();
    expect(stopped).toBe(1);
    expect(messagesStore.chatError).toBe('يرجى منح إذن الميكروفون لتسجيل الرسائل الصوتية');
  });

  it('send hands the recording to the voice-message send once', async () => {
    const send = vi.spyOn(composerActions, 'sendRecording').mockResolvedValue();
    render(() => <Composer />);
    await startRecording();
    fireEvent.click(screen.getByTestId('send-voice'));
    for (let i = 0; i < 5; i++) await flush();
    expect(stopped).toBe(1);
    const file = send.mock.calls[0][0];
    expect(file.type).toBe('audio/webm');
    expect(send).toHaveBeenCalledTimes(1);
  });
});

describe('voice recorder with the engine’s late events', () => {
  // As in the engine: the microphone opens later, stop() turns the recorder inactive at once and its
  // last chunk and the stop event come in a later task.
  class LateRecorder {
    static made: LateRecorder[] = [];
    static isTypeSupported = () => true;
    state: 'inactive' | 'recording' = 'inactive';
    ondataavailable: ((e: { data: Blob }) => void) | null = null;
    onstop: ((e: Event) => void) | null = null;
    onerror: (() => void) | null = null;
    constructor() {
      LateRecorder.made.push(this);
    }
    start() {
      this.state = 'recording';
    }
    chunk(text: string) {
      this.ondataavailable?.({ data: new Blob([text]) });
    }
    stop() {
      if (this.state === 'inactive') return;
      this.state = 'inactive';
      setTimeout(() => {
        this.chunk('|last');
        this.onstop?.(new Event('stop'));
      }, 0);
    }
  }
  let opened: Array<{ resolve: () => void; stopped: number }> = [];
  beforeEach(() => {
    LateRecorder.made = [];
    opened = [];
    vi.stubGlobal('MediaRecorder', LateRecorder);
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: {
        getUserMedia: () =>
          new Promise((resolve) => {
            const mic = { resolve: () => resolve({ getTracks: () => [{ stop: () => mic.stopped++ }] }), stopped: 0 };
            opened.push(mic);
          }),
      },
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });
  const settle = async () => {
    for (let i = 0; i < 5; i++) await flush();
  };
  const record = () => fireEvent.click(screen.getByTestId('record'));
  const recording = async () => {
    record();
    opened.at(-1)!.resolve();
    await settle();
    LateRecorder.made.at(-1)!.chunk('first');
  };

  it.each([
    [
      'the composer goes away while the microphone opens',
      async () => (record(), cleanup(), opened[0].resolve(), settle()),
      { mics: 1, recorders: 0, sent: [] as string[] },
    ],
    [
      'record is clicked twice, then cancel',
      async () => (record(), record(), opened[0].resolve(), await settle(), fireEvent.click(screen.getByTitle('إلغاء التسجيل'))),
      { mics: 1, recorders: 1, sent: [] },
    ],
    [
      'send is clicked twice',
      async () => (await recording(), fireEvent.click(screen.getByTestId('send-voice')), fireEvent.click(screen.getByTestId('send-voice')), settle()),
      { mics: 1, recorders: 1, sent: ['first|last'] },
    ],
    [
      'the composer goes away right after send',
      async () => (await recording(), fireEvent.click(screen.getByTestId('send-voice')), cleanup(), settle()),
      { mics: 1, recorders: 1, sent: ['first|last'] },
    ],
  ])('%s: one microphone, given back; each recording sent at most once, whole', async (_name, act, want) => {
    const send = vi.spyOn(composerActions, 'sendRecording').mockResolvedValue();
    render(() => <Composer />);
    await act();
    // Long enough for a recording left running to stop and send by itself.
    vi.advanceTimersByTime(301_000);
    await settle();
    cleanup();
    expect(opened).toHaveLength(want.mics);
    expect(opened.map((m) => m.stopped)).toEqual(opened.map(() => 1));
    expect(LateRecorder.made).toHaveLength(want.recorders);
    const sent = await Promise.all(send.mock.calls.map(([file]) => file.text()));
    expect(sent).toEqual(want.sent);
  });

  it('a recording goes to the conversation open when send was clicked, however late it stops', async () => {
    const send = vi.spyOn(composerActions, 'sendRecording').mockResolvedValue();
    render(() => <Composer />);
    await recording();
    fireEvent.click(screen.getByTestId('send-voice'));
    setNavStore('activeTextChannelId', 'c2');
    await settle();
    expect(send.mock.calls[0][1]?.conversation).toEqual({ kind: 'channel', id: 'c1' });
  });
});

describe('voice message player', () => {
  it.each([
    ['a length stated in the file', [12.2], '0:12', []],
    ['a recording whose length shows once read to its end', [Infinity, 65.4], '1:05', ['end', 0]],
    ['a file with no length at all', [NaN], '0:00', []],
  ])('%s shows before playing', (_name, lengths, shown, seeks) => {
    render(() => <VoiceMessagePlayer src="data:audio/webm;base64,AA" />);
    const audio = document.querySelector('audio')!;
    let length = (lengths as number[])[0];
    const sought: Array<number | 'end'> = [];
    let at = 0;
    Object.defineProperty(audio, 'duration', { get: () => length });
    Object.defineProperty(audio, 'currentTime', {
      get: () => at,
      set: (t: number) => {
        at = t;
        sought.push(t > 1e6 ? 'end' : t);
      },
    });
    fireEvent(audio, new Event('loadedmetadata'));
    for (const next of (lengths as number[]).slice(1)) {
      // The engine reports where it read to before it knows the length: no such time is shown.
      fireEvent(audio, new Event('timeupdate'));
      expect(screen.getByTestId('voice-player').textContent).toContain('0:00');
      length = next;
      fireEvent(audio, new Event('durationchange'));
    }
    fireEvent(audio, new Event('timeupdate'));
    expect(screen.getByTestId('voice-player').textContent).toContain(`رسالة صوتية ${shown}`);
    expect(sought).toEqual(seeks);
  });
});

describe('GIFs from the library', () => {
  it('a GIF picked in the composer goes into the draft and is sent as the message text', async () => {
    const send = vi.spyOn(apiClient, 'request').mockResolvedValue(msg('m9'));
    setMessagesStore('draftMessage', 'look');
    render(() => <Composer />);
    fireEvent.click(screen.getByLabelText('اختيار GIF'));
    fireEvent.click(screen.getByTestId('gif-tab-cats'));
    fireEvent.click(screen.getAllByTestId('gif-pick')[1]);
    const link = gifUrl({ file: 'pop-cat.gif' });
    expect(messagesStore.draftMessage).toBe(`look ${link}`);
    expect(screen.queryByTestId('media-picker')).toBeNull();
    fireEvent.keyDown(screen.getByTestId('composer'), { key: 'Enter' });
    await flush();
    expect(JSON.stringify(send.mock.calls.at(-1))).toContain(link);
  });

  it('a library GIF in a message shows as a picture under its text; other hosts’ links stay text only', () => {
    const own = gifUrl({ file: 'party-parrot.gif' });
    messageHistory.reset([
      msg('m1', { content: `party ${own} ${own}` }),
      msg('m2', { content: 'https://gifs.test/gifs/party-parrot.gif', authorId: 'u3' }),
      msg('m3', { content: `${own.replace('party-parrot', 'unknown')}`, authorId: 'u4' }),
    ]);
    render(() => <ChatView />);
    const pics = screen.getAllByTestId('message-gif') as HTMLImageElement[];
    expect(pics.map((p) => p.src)).toEqual([own]);
    expect(screen.getAllByTestId('message-text').map((t) => t.textContent)).toEqual([
      `party ${own} ${own}`,
      'https://gifs.test/gifs/party-parrot.gif',
      own.replace('party-parrot', 'unknown'),
    ]);
    fireEvent.click(pics[0]);
    expect(messagesStore.lightboxImageUrl).toBe(own);
  });
});

describe('GIF links from the picker', () => {
  it.each([
    ['javascript:alert(1)', true],
    ['http://gifs.test/a.gif', true],
    ['https://gifs.test/a.gif")', true],
    ['data:text/html;base64,PGI+', true],
    ['https://gifs.test/a.gif', false],
    ['data:image/gif;base64,R0lGOD==', false],
  ])('%s leaves the buttons disabled: %s', async (link, disabled) => {
    const { MediaPicker } = await import('../core/views/media-picker');
    render(() => <MediaPicker onSelect={() => {}} />);
    fireEvent.input(screen.getByTestId('media-picker-link'), { target: { value: link } });
    expect((screen.getByTestId('media-picker-apply-avatar') as HTMLButtonElement).disabled).toBe(disabled);
    expect((screen.getByTestId('media-picker-apply-banner') as HTMLButtonElement).disabled).toBe(disabled);
  });
});

describe('list updates', () => {
  it('a long history draws a slice from its end; a jump to an older message draws that one', () => {
    Element.prototype.scrollIntoView = vi.fn();
    const many = Array.from({ length: 250 }, (_, i) => msg(`m${i}`, { authorId: `u${i % 3}` }));
    many.push(msg('m250', { replyTo: many[10], replyToId: 'm10' }));
    messageHistory.reset(many);
    setMessagesStore('hasMoreMessages', true);
    render(() => <ChatView />);
    const drawn = () => screen.getAllByTestId('message-row').map((r) => r.dataset.messageId);
    expect(drawn()).toHaveLength(200);
    expect(drawn().at(-1)).toBe('m250');
    expect(screen.queryByTestId('load-older')).toBeNull();
    expect(document.getElementById('msg-m10')).toBeNull();
    fireEvent.click(screen.getByTitle('الانتقال إلى الرسالة الأصلية'));
    expect(document.getElementById('msg-m10')).not.toBeNull();
    expect(Element.prototype.scrollIntoView).toHaveBeenCalled();
    expect(drawn()).toHaveLength(200);
    expect(screen.getByTestId('load-older')).toBeTruthy();
    // A new message takes the list back to its end.
    messageHistory.append([msg('m251')]);
    expect(drawn().at(-1)).toBe('m251');
    expect(document.getElementById('msg-m10')).toBeNull();
  });
  it('group starts follow the list: removals, older pages, searches and replies found later', () => {
    const at = (min: number) => `2026-01-01T10:${String(min).padStart(2, '0')}:00.000Z`;
    messageHistory.reset([msg('m1', { createdAt: at(1) }), msg('m2', { createdAt: at(2) }), msg('m3', { createdAt: at(3), replyToId: 'm0' })]);
    render(() => <ChatView />);
    const heads = () =>
      screen
        .getAllByTestId('message-row')
        .filter((r) => r.querySelector('[data-testid=message-author]'))
        .map((r) => r.dataset.messageId);
    expect(heads()).toEqual(['m1', 'm3']);
    expect(screen.queryByTestId('reply-quote')).toBeNull();
    messageActions.applyMessageDeleted('m1');
    expect(heads()).toEqual(['m2', 'm3']);
    messageHistory.prepend([msg('m0', { createdAt: at(0), content: 'the first' })]);
    expect(heads()).toEqual(['m0', 'm3']);
    expect(screen.getByTestId('reply-quote').textContent).toContain('the first');
    // Live messages go in at the end of the same list: one joins the last group, one opens its own.
    messageActions.applyMessageCreated(msg('m4', { createdAt: at(4) }));
    messageActions.applyMessageCreated(msg('m5', { createdAt: at(5), authorId: 'u9' }));
    messageActions.applyMessageCreated(msg('m5', { createdAt: at(5), authorId: 'u9' }));
    // The two that came right after the first wait for the list's next change.
    messageHistory.flush();
    expect(screen.getAllByTestId('message-row').map((r) => r.dataset.messageId)).toEqual(['m0', 'm2', 'm3', 'm4', 'm5']);
    expect(heads()).toEqual(['m0', 'm3', 'm5']);
    fireEvent.input(screen.getByTestId('chat-search'), { target: { value: 'm2' } });
    expect(heads()).toEqual(['m2']);
  });

  it("an older page: the old first row opens a group unless it joins the page's last one", () => {
    const at = (min: number) => `2026-01-01T10:${String(min).padStart(2, '0')}:00.000Z`;
    const cases: { name: string; last: Partial<Message>; first: Partial<Message>; heads: string[] }[] = [
      { name: 'same author, close', last: {}, first: {}, heads: ['p1'] },
      { name: 'other author', last: { authorId: 'u9' }, first: {}, heads: ['p1', 'o1'] },
      { name: 'far apart', last: { createdAt: at(12) }, first: {}, heads: ['p1', 'o1'] },
      { name: 'a reply', last: {}, first: { replyToId: 'p1' }, heads: ['p1', 'o1'] },
    ];
    for (const c of cases) {
      cleanup();
      messageHistory.reset([msg('o1', { createdAt: at(20), ...c.first }), msg('o2', { createdAt: at(21) })]);
      render(() => <ChatView />);
      const heads = () =>
        screen
          .getAllByTestId('message-row')
          .filter((r) => r.querySelector('[data-testid=message-author]'))
          .map((r) => r.dataset.messageId);
      expect(heads(), c.name).toEqual(['o1']);
      messageHistory.prepend([msg('p1', { createdAt: at(18) }), msg('p2', { createdAt: at(19), ...c.last })]);
      const want = c.last.authorId ? [...c.heads.slice(0, 1), 'p2', ...c.heads.slice(1)] : c.heads;
      expect(heads(), c.name).toEqual(want);
    }
  });

  it('an older page comes in a step a frame; asking for more shows once it is all in', async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => msg(`m${from + i}`));
    for (const interrupted of [false, true]) {
      cleanup();
      messageHistory.reset(range(50, 240));
      setMessagesStore('hasMoreMessages', true);
      render(() => <ChatView />);
      const drawn = () => screen.getAllByTestId('message-row').map((r) => r.dataset.messageId);
      expect(drawn()).toHaveLength(190);
      messageHistory.prepend(range(0, 50));
      expect(drawn()).toEqual(range(50, 240).map((m) => m.id));
      expect(screen.queryByTestId('load-older')).toBeNull();
      await frame();
      expect(drawn()).toEqual(range(40, 240).map((m) => m.id));
      await frame();
      expect(drawn()).toEqual(range(30, 230).map((m) => m.id));
      if (interrupted) {
        // A new message takes the list to its end; the rest of the page waits for the reader.
        messageHistory.append([msg('m240')]);
        for (let i = 0; i < 5; i++) await frame();
        expect(drawn()).toEqual(range(41, 241).map((m) => m.id));
        continue;
      }
      for (let i = 0; i < 10 && drawn()[0] !== 'm0'; i++) await frame();
      expect(drawn()).toEqual(range(0, 200).map((m) => m.id));
      expect(screen.getByTestId('load-older')).toBeTruthy();
    }
  });

  it('an edit, a reaction or a deletion in an older page redraws that row only', () => {
    messageHistory.reset([msg('m3', { authorId: 'u3' }), msg('m4')]);
    render(() => <ChatView />);
    messageHistory.prepend([msg('m1'), msg('m2', { authorId: 'u4' })]);
    const row = (id: string) => document.getElementById(`msg-${id}`);
    const before = ['m1', 'm2', 'm3', 'm4'].map(row);
    messageActions.applyMessageUpdated(msg('m1', { content: 'edited' }));
    messageActions.applyReactionsUpdated('m2', { '👍': ['u2'] });
    expect(row('m1')!.querySelector('[data-testid=message-text]')!.textContent).toBe('edited');
    expect(row('m2')!.querySelector('[data-testid=reaction]')!.textContent).toContain('👍 1');
    expect([row('m3'), row('m4')]).toEqual(before.slice(2));
    messageActions.applyMessageDeleted('m2');
    expect(screen.getAllByTestId('message-row').map((r) => r.dataset.messageId)).toEqual(['m1', 'm3', 'm4']);
    expect(row('m3')).toBe(before[2]);
  });

  it('an appended message and an older page keep the rows already drawn', () => {
    messageHistory.reset([msg('m1', { authorId: 'u3' }), msg('m2')]);
    render(() => <ChatView />);
    const first = document.getElementById('msg-m1');
    const second = document.getElementById('msg-m2');
    messageHistory.append([msg('m3', { authorId: 'u4' })]);
    messageHistory.prepend([msg('m0', { authorId: 'u5' })]);
    expect(document.getElementById('msg-m1')).toBe(first);
    expect(document.getElementById('msg-m2')).toBe(second);
    expect(screen.getAllByTestId('message-row')).toHaveLength(4);
  });
});

describe('hostile service data', () => {
  const created = (message: unknown) => handleServerEvent({ type: 'server.message_created', payload: { message } });
  const rowIds = () => [...document.querySelectorAll<HTMLElement>('[data-testid=message-list] > [data-message-id]')].map((r) => r.dataset.messageId);
  const settle = async () => {
    for (let i = 0; i < 10; i++) await flush();
  };

  it.each([
    ['content a number', { content: 42 }],
    ['content an object', { content: { text: 'x' } }],
    ['an attachment url an object', { attachments: [{ url: { href: 'x' }, fileName: 'a.png' }] }],
    ['attachments not a list', { attachments: 'a.png' }],
    ['an author name a list', { authorDisplayName: ['x'] }],
    ['a quoted message with a number for content', { replyTo: { id: 'q', content: 7 } }],
  ])('a message with %s is dropped; the list stays live and follows the next channel', async (_name, bad) => {
    serveRoutes({
      'GET /api/v1/channels/c2/messages': { status: 200, body: { messages: [msg('n1', { channelId: 'c2' })] } },
      'POST /api/v1/channels/c2/read': { status: 204 },
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    // The window is in front, as for a reader of the open channel: no notification is made.
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    messageHistory.reset([msg('m1')]);
    render(() => <ChatView />);
    created({ ...msg('bad'), ...bad });
    created(msg('good'));
    messageHistory.flush();
    expect(rowIds()).toEqual(['m1', 'good']);
    setNavStore('channels', [...navStore.channels, { id: 'c2', name: 'other', kind: 'text', serverId: 's1' }]);
    selectTextChannel('c2');
    await settle();
    expect(rowIds()).toEqual(['n1']);
  });

  it('a row that cannot be drawn stands alone: the rows around it and later ones are drawn', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    messageHistory.reset([msg('m1')]);
    render(() => <ChatView />);
    // Past every check: the list must still not depend on each row drawing.
    messageHistory.append([msg('bad', { attachments: [{ url: {} as unknown as string }] })]);
    messageHistory.append([msg('m2')]);
    expect(rowIds()).toEqual(['m1', 'bad', 'm2']);
    expect(screen.getByTestId('message-row-failed').dataset.messageId).toBe('bad');
    expect(screen.getAllByTestId('message-row').map((r) => r.dataset.messageId)).toEqual(['m1', 'm2']);
  });

  it.each([
    ['one word', 'x'.repeat(4 * 1024 * 1024)],
    ['Arabic words', 'مرحبا بك '.repeat(200_000)],
    ['lines', 'line\n'.repeat(500_000)],
    ['mentions', '@omar '.repeat(500_000)],
  ])('a 4 MB message (%s) draws a bounded start in short runs and says it was cut', (_name, body) => {
    const content = `${body} the end`;
    messageHistory.reset([msg('huge', { content })]);
    render(() => <ChatView />);
    const text = screen.getByTestId('message-text');
    expect(content.startsWith(text.textContent!)).toBe(true);
    expect(text.textContent!.length).toBeLessThanOrEqual(MESSAGE_TEXT_SHOWN);
    expect(text.textContent!.length).toBeGreaterThan(MESSAGE_TEXT_SHOWN - TEXT_RUN_MAX);
    const runs: number[] = [];
    const walk = document.createTreeWalker(text, NodeFilter.SHOW_TEXT);
    while (walk.nextNode()) runs.push(walk.currentNode.textContent!.length);
    expect(Math.max(...runs)).toBeLessThanOrEqual(TEXT_RUN_MAX);
    expect(text.querySelectorAll('span').length).toBeLessThanOrEqual(MENTION_CHIPS_MAX);
    expect(screen.getByTestId('message-cut')).toBeTruthy();
    // Searching still reads the whole text.
    fireEvent.input(screen.getByTestId('chat-search'), { target: { value: 'the end' } });
    expect(screen.getAllByTestId('message-row')).toHaveLength(1);
  });

  it('10,001 reactions, one with a 1 MB key, draw a bounded row and count the rest', () => {
    const reactions: Record<string, string[]> = { ['😀'.repeat(512 * 1024)]: ['u2'] };
    for (let i = 0; i < 10_000; i++) reactions[`r${i}`] = ['u2'];
    messageHistory.reset([msg('m1', { reactions })]);
    render(() => <ChatView />);
    const buttons = screen.getAllByTestId('reaction');
    expect(buttons).toHaveLength(REACTIONS_SHOWN);
    expect(buttons[0].textContent).toBe('r0 1');
    expect(screen.getByTestId('reactions-more').textContent).toBe(`+${10_000 - REACTIONS_SHOWN}`);
  });
});

describe('avatars', () => {
  // What an avatar draws: its picture's address, or its circle's colour.
  const drawn = (root: Element) => {
    const img = root.querySelector('img');
    return img ? img.getAttribute('src') : (root.querySelector('span.h-full.w-full') as HTMLElement).style.backgroundColor;
  };
  it.each([
    ['#3b82f6', 'rgb(59, 130, 246)'],
    ['https://cdn.example/a.png', 'https://cdn.example/a.png'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['http://cdn.example/a.png', 'name'],
    ['javascript:alert(1)', 'name'],
    ['data:image/svg+xml,<svg onload=alert(1)>', 'name'],
    ['#3b82f6; background: url(//evil)', 'name'],
  ])('%s is drawn alike in a chat row, the member list, the profile card, a call’s row and a toast', async (value, expected) => {
    const { communityEndpoints } = await import('../community/api');
    vi.spyOn(communityEndpoints, 'getUserProfile').mockRejectedValue(new Error('offline'));
    vi.spyOn(communityEndpoints, 'listFriends').mockResolvedValue([]);
    vi.spyOn(communityEndpoints, 'listFriendRequests').mockResolvedValue({ incoming: [], outgoing: [] });
    const { MemberList, ProfileModal } = await import('../community/views');
    setNavStore('members', [{ userId: 'u2', username: 'omar', displayName: 'Omar', avatarColor: value, online: true }]);
    messageHistory.reset([msg('m1', { authorAvatarColor: value, authorDisplayName: 'Omar' })]);
    render(() => (
      <>
        <ChatView />
        <MemberList />
        <ProfileModal />
      </>
    ));
    const row = screen.getByLabelText('الملف الشخصي لـ Omar');
    const inRow = drawn(row);
    // A value that is neither a plain colour nor an accepted picture gives the name's own colour.
    if (expected === 'name') expect(inRow).toMatch(/^rgb\(/);
    else expect(inRow).toBe(expected);
    expect(drawn(screen.getByTestId('member-row'))).toBe(inRow);
    fireEvent.click(row);
    expect(drawn(await screen.findByTestId('profile-modal'))).toBe(inRow);
    cleanup();

    // The call's rows and the toasts draw through the same primitive.
    const { ChannelSidebar } = await import('../community/views');
    const { setChannelParticipants } = await import('../voice/participants');
    const { notify, resetNotificationStore, setNotificationsEnabled } = await import('../core/stores/notifications');
    const { default: ToastStack } = await import('../core/views/toast-stack');
    setNavStore('channels', [...navStore.channels, { id: 'v1', name: 'lounge', kind: 'voice', serverId: 's1' }] as never);
    setChannelParticipants('v1', [{ userId: 'u2', username: 'omar', displayName: 'Omar', avatarColor: value, muted: false, deafened: false, speaking: false }]);
    resetNotificationStore();
    setNotificationsEnabled(true);
    render(() => (
      <>
        <ChannelSidebar />
        <ToastStack />
      </>
    ));
    expect(drawn(await screen.findByTestId('voice-participant-u2'))).toBe(inRow);
    notify('Omar', 'hi', value);
    const toast = await screen.findByTestId('toast');
    expect(drawn(toast)).toBe(inRow);
    setChannelParticipants('v1', []);
    resetNotificationStore();
  });
});

describe('what voice adds to the chat view', () => {
  it('the member-list button in a channel, and in a call the strip that leads to the call', async () => {
    const { resetVoiceStore, setVoiceStore, voiceStore } = await import('../voice/voice');
    const { emptyTelemetry } = await import('../voice/room');
    resetVoiceStore();
    setNavStore({ channels: [...navStore.channels, { id: 'v1', name: 'lounge', kind: 'voice', serverId: 's1' }] as never });
    setVoiceStore({ stageChannelId: 'v1', callChannelId: 'v1' });
    render(() => <ChatView />);
    const toggle = screen.getByLabelText('قائمة الأعضاء');
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(toggle);
    expect(voiceStore.theaterMode).toBe(true);
    expect(toggle.getAttribute('aria-pressed')).toBe('false');
    expect(screen.queryByTestId('call-strip')).toBeNull();

    setVoiceStore('telemetry', { ...emptyTelemetry(), connected: true, rttMs: 41.6 });
    const strip = await screen.findByTestId('call-strip');
    expect(strip.textContent).toContain('lounge');
    expect(strip.textContent).toContain('(42 ms)');
    fireEvent.click(screen.getByText('شاشة المكالمة'));
    expect(navStore.activeChannelKind).toBe('voice');

    setNavStore('navMode', 'dms');
    expect(screen.queryByLabelText('قائمة الأعضاء')).toBeNull();
    resetVoiceStore();
  });
});

describe('message authors in a server of many members', () => {
  it('rows find their author by id once per member list, not by walking the list', () => {
    // Members count how often their id is read; the store keeps such records as they are.
    let reads = 0;
    class Counted {
      constructor(
        private readonly id: string,
        fields: object,
      ) {
        Object.assign(this, fields);
      }
      get userId() {
        reads++;
        return this.id;
      }
    }
    const crowd = Array.from({ length: 2000 }, (_, i) => new Counted(`x${i}`, { username: `x${i}`, online: false }));
    const author = (i: number, roleColor = '#123456') =>
      new Counted(`a${i}`, { username: `a${i}`, online: true, roleColor, roleName: i === 0 ? 'admin' : undefined });
    const authors = Array.from({ length: 20 }, (_, i) => author(i));
    // Authors take turns, so every row opens a group and shows its author's name and badge.
    messageHistory.reset(Array.from({ length: 40 }, (_, i) => msg(`m${i}`, { authorId: `a${i % 20}`, authorUsername: `a${i % 20}` })));
    setNavStore('members', [...crowd, ...authors] as never);
    reads = 0;
    render(() => <ChatView />);
    const names = screen.getAllByTestId('message-author');
    expect(names).toHaveLength(40);
    expect(names.every((n) => n.style.color === 'rgb(18, 52, 86)')).toBe(true);
    expect(screen.getAllByTitle('مشرف')).toHaveLength(2);
    expect(reads).toBe(0);

    // A new member list is indexed once, and the rows follow it.
    setNavStore('members', [...crowd, ...authors.map((a, i) => (i === 1 ? author(1, '#654321') : a))] as never);
    expect(names[1].style.color).toBe('rgb(101, 67, 33)');
    expect(names[0].style.color).toBe('rgb(18, 52, 86)');
    expect(reads).toBe(2020);
  });
});
