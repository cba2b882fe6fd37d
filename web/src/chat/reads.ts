// The reads of the open conversation's messages from the service, in one sequence per opening: its
// newest page (on opening it, and again after the socket was away) and older pages run one after
// another in the order asked, each taking what it asks for when its turn comes. A read of another
// opening, or of an ended session, changes nothing. A page is checked before anything changes; one
// that cannot be read, or a refusal, changes nothing and is told; a newest page the service could
// not give is asked for again, later and later.
import type { Message } from '@shared/records';
import { ApiError } from '../core/api';
import { batch } from '../core/batch';
import { TEXT_BAD_REPLY } from '../core/report';
import { markChannelRead } from '../community/unread';
import { chatEndpoints } from './api';
import { readHistoryPage, type HistoryPage } from './incoming';
import { restartFrom } from './merge';
import { rowsOf, settleSent } from './outbox';
import { switchComposer } from './composer';
import { inSession, messageHistory, messagesStore, notDeleted, originHere, setMessagesStore, takeKept, tell, type Conversation, type Origin } from './state';

/** Said with the reason when what came while the socket was away could not be read; it is read again. */
export const TEXT_GAP_UNREAD = 'تعذّر جلب ما فاتك من رسائل في أثناء الانقطاع، وستُعاد المحاولة';
/** The waits before a newest page is asked for again: doubling from the first, never over the last. */
export const READ_AGAIN_FIRST_MS = 1000;
export const READ_AGAIN_MAX_MS = 30_000;

/** One opening of a conversation and its reads. */
interface Sequence {
  readonly conversation: Conversation;
  readonly key: string;
  readonly from: Origin;
  /** The reads asked, one after another. */
  tail: Promise<void>;
  /** A read of the newest page waits in the queue: another one asked is that one. */
  newestQueued: boolean;
  newest: Promise<void>;
  olderQueued: boolean;
  /** A page is on its way: what the socket changes meanwhile is noted for its copy. */
  reading: boolean;
  changes: Map<string, Array<(m: Message) => Message>>;
  /** A newest page to ask for again, and how many times it failed in a row. */
  again: ReturnType<typeof setTimeout> | null;
  failures: number;
  /** A newest page was read. */
  loaded: boolean;
  /** What this opening told in the chat's line about its reads, to take back once read. */
  told: string;
  /** The read marker sent for a channel: the id of its newest message shown. */
  marker: string | null;
}

let seq: Sequence | null = null;
/** The conversation whose composer the store holds. */
let shownKey = '';

/** Whether a held message of the conversation is a row of a send not sent. */
function rowTest(key: string): (m: Message) => boolean {
  const rows = new Set(rowsOf(key).map((m) => m.id));
  return (m) => rows.has(m.id);
}

/** The newest message of the service the list of the conversation shows (not a row of a send not sent). */
function newestShown(key: string): Message | undefined {
  const held = messageHistory.current();
  const isRow = rowTest(key);
  for (let i = held.length - 1; i >= 0; i--) {
    const m = held.at(i)!;
    if (!isRow(m)) return m;
  }
  return undefined;
}

/** The service learns that the channel is read up to its newest message shown. */
function sendMarker(s: Sequence, newest: Message | undefined): void {
  if (s.conversation.kind !== 'channel' || !newest || newest.id === s.marker || !inSession(s.from)) return;
  s.marker = newest.id;
  chatEndpoints.markChannelRead(s.conversation.id, newest.id).catch(() => {});
}

function stop(s: Sequence | null): void {
  if (!s) return;
  if (s.again) clearTimeout(s.again);
  s.again = null;
}

/** Sign-out: no read of the session goes on. */
export function endReads(): void {
  stop(seq);
  seq = null;
  shownKey = '';
}

/**
 * Another conversation was opened (or this one again, or none): the composer of the one left is
 * kept for it, and the channel left is marked read up to the newest message it showed (its messages
 * were read as they came). The list holds the new one's rows not sent, and a new sequence of reads
 * begins with its newest page.
 */
export function conversationChanged(): void {
  const left = seq;
  if (left) {
    sendMarker(left, newestShown(left.key));
    stop(left);
  }
  seq = null;
  const from = originHere();
  const c = from.conversation;
  const wasShown = shownKey;
  shownKey = from.key;
  batch(() => {
    switchComposer(wasShown, from.key);
    messageHistory.reset(rowsOf(from.key));
    setMessagesStore({
      nextCursorCreatedAt: null,
      nextCursorId: null,
      hasMoreMessages: false,
      isLoading: !!c,
      isLoadingOlder: false,
      chatError: takeKept(from.key),
    });
  });
  if (!c) return;
  seq = {
    conversation: c,
    key: from.key,
    from,
    tail: Promise.resolve(),
    newestQueued: false,
    newest: Promise.resolve(),
    olderQueued: false,
    reading: false,
    changes: new Map(),
    again: null,
    failures: 0,
    loaded: false,
    told: '',
    marker: null,
  };
  readNewestAgain(seq);
}

/** Runs a read after those asked before it, unless its opening is over by then; resolves when it is done. */
function enqueue(s: Sequence, read: () => Promise<void>): Promise<void> {
  const run = s.tail.then(() => (s === seq ? read() : undefined)).catch((err) => console.error('reading messages failed:', err));
  s.tail = run;
  return run;
}

/** The newest page, read at its turn; asked again while it waits, it is the same read. */
function readNewestAgain(s: Sequence): Promise<void> {
  stop(s);
  if (s.newestQueued) return s.newest;
  s.newestQueued = true;
  s.newest = enqueue(s, () => readNewest(s));
  return s.newest;
}

/**
 * The socket is back: what the open conversation missed meanwhile is read, as its newest page
 * again after the reads asked before. Resolves when that read is done.
 */
export function catchUp(): Promise<void> {
  return seq ? readNewestAgain(seq) : Promise.resolve();
}

/** Puts the next older page of the open channel in front, after the reads asked before it. */
export function loadOlderMessages(): Promise<void> {
  const s = seq;
  if (!s || s.conversation.kind !== 'channel' || s.olderQueued || !messagesStore.nextCursorId) return Promise.resolve();
  s.olderQueued = true;
  setMessagesStore('isLoadingOlder', true);
  return enqueue(s, () => readOlder(s));
}

/** A change the socket brought: noted for the page on its way, whose copy of the message it is newer than. */
export function noteChange(id: string, fn: (m: Message) => Message): void {
  if (!seq?.reading) return;
  const list = seq.changes.get(id) ?? [];
  list.push(fn);
  seq.changes.set(id, list);
}

function unavailable(err: unknown): boolean {
  if (!(err instanceof ApiError)) return true;
  return err.status === 0 || err.status === 408 || err.status === 429 || err.status >= 500;
}

/** Asks for a page and reads it; throws when it cannot be had or read. */
async function ask(s: Sequence, request: () => Promise<unknown>): Promise<HistoryPage | null> {
  s.reading = true;
  s.changes = new Map();
  try {
    const answer = await request();
    if (s !== seq) return null;
    const page = readHistoryPage(answer, s.conversation.kind === 'channel');
    if (!page) throw new Error(TEXT_BAD_REPLY);
    // The page's copies as the socket left them: changes that came while it was on its way applied
    // again, deleted ones out, and sends of this user it holds settled.
    const messages = notDeleted(page.messages).map((m) => (s.changes.get(m.id) ?? []).reduce((out, change) => change(out), m));
    settleSent(s.key, messages);
    return { ...page, messages };
  } finally {
    s.reading = false;
    s.changes = new Map();
  }
}

function takeBackTold(s: Sequence): void {
  if (s.told && messagesStore.chatError === s.told) setMessagesStore('chatError', '');
  s.told = '';
}

async function readNewest(s: Sequence): Promise<void> {
  s.newestQueued = false;
  const c = s.conversation;
  const first = !s.loaded;
  const before = new Set(
    messageHistory
      .current()
      .toArray()
      .map((m) => m.id),
  );
  let page: HistoryPage | null;
  try {
    page = await ask(s, () => (c.kind === 'channel' ? chatEndpoints.listChannelMessages(c.id, null, null, 50) : chatEndpoints.listDMMessages(c.id)));
  } catch (err) {
    if (s !== seq) return;
    if (first) setMessagesStore('isLoading', false);
    const told = first ? err : new Error(`${TEXT_GAP_UNREAD}: ${err instanceof Error ? err.message : String(err)}`);
    tell(s.from, told);
    s.told = messagesStore.chatError;
    if (!unavailable(err)) return;
    const wait = Math.min(READ_AGAIN_MAX_MS, READ_AGAIN_FIRST_MS * 2 ** s.failures++);
    s.again = setTimeout(() => {
      s.again = null;
      if (s === seq) readNewestAgain(s);
    }, wait);
    return;
  }
  if (!page || s !== seq) return;
  const read = page;
  s.failures = 0;
  s.loaded = true;
  batch(() => {
    messageHistory.reset(restartFrom(read.messages, messageHistory.current().toArray(), before, rowTest(s.key)));
    setMessagesStore({ nextCursorCreatedAt: read.nextCursorCreatedAt, nextCursorId: read.nextCursorId, hasMoreMessages: read.hasMore, isLoading: false });
    takeBackTold(s);
  });
  if (c.kind === 'channel') {
    markChannelRead(c.id);
    sendMarker(s, read.messages.at(-1));
  }
}

async function readOlder(s: Sequence): Promise<void> {
  const c = s.conversation;
  const at = messagesStore.nextCursorCreatedAt;
  const id = messagesStore.nextCursorId;
  try {
    // The cursor as it is now: a newest page read since may have started the list again.
    if (!at || !id) return;
    const page = await ask(s, () => chatEndpoints.listChannelMessages(c.id, at, id, 50));
    if (!page || s !== seq) return;
    batch(() => {
      messageHistory.prepend(page.messages);
      setMessagesStore({ nextCursorCreatedAt: page.nextCursorCreatedAt, nextCursorId: page.nextCursorId, hasMoreMessages: page.hasMore });
    });
  } catch (err) {
    if (s === seq) tell(s.from, err);
  } finally {
    if (s === seq) {
      s.olderQueued = false;
      setMessagesStore('isLoadingOlder', false);
    }
  }
}
