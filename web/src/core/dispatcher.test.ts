import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dropQueuedFrames, FRAME_BATCH_MS, flushFrames, handleServerEvent, on, onBatch, type Touches } from './dispatcher';
import { resetUserStore, setUserStore } from './stores/user';
import { notificationStore, resetNotificationStore } from './stores/notifications';
import { navStore, resetNavStore, setNavStore } from '../community/nav';
import { messageHistory, messagesStore } from '../chat/state';
import { resetMessagesStore } from '../chat/messages';
import { resetVoiceStore, setVoiceStore, voiceStore } from '../voice/voice';
import { voiceParticipants } from '../voice/participants';
import { friendsStore, setFriendsStore } from '../community/friends';
import { apiClient } from './api';
import { installBridge, removeBridge } from '../test/fakes';
import type { Channel, Member } from '@shared/records';

const frame = (type: string, payload: Record<string, unknown>) => ({ type, payload });
const msg = (id: string, channelId: string, authorId = 'u2', content = 'hi') => ({
  id,
  channelId,
  authorId,
  authorDisplayName: 'Omar',
  authorAvatarColor: '#EC4899',
  content,
});
const channels: Channel[] = [
  { id: 'c1', name: 'general', kind: 'text' },
  { id: 'c2', name: 'random', kind: 'text' },
];
const members: Member[] = [
  { userId: 'u2', username: 'omar', displayName: 'Omar', online: true },
  { userId: 'u3', username: 'lina', online: true },
];

let focused = true;
beforeEach(() => {
  resetNavStore();
  resetMessagesStore();
  resetNotificationStore();
  resetUserStore();
  resetVoiceStore();
  setUserStore('currentUser', { id: 'u1', username: 'sara' });
  setNavStore({ navMode: 'server', activeServerId: 's1', activeTextChannelId: 'c1', channels, members });
  focused = true;
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
});
afterEach(() => vi.restoreAllMocks());

describe('message bursts', () => {
  afterEach(() => {
    vi.useRealTimers();
    removeBridge();
  });

  it('1,000 message frames give a few notifications and one summary of the rest', async () => {
    vi.useFakeTimers();
    const bridge = installBridge({ show_os_notification: () => null });
    focused = false;
    const huge = 'x'.repeat(5 * 1024 * 1024);
    for (let i = 0; i < 1000; i++) handleServerEvent(frame('server.message_created', { message: msg(`m${i}`, 'c2', 'u2', huge) }));
    const shown = () => bridge.calls.filter((c) => c.name === 'show_os_notification').map((c) => c.args as { title: string; body: string });
    expect(shown()).toHaveLength(3);
    expect(shown()[0].body).toHaveLength(1001);
    expect(shown()[0].body.endsWith('…')).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(shown()).toHaveLength(4);
    expect(shown()[3]).toEqual({ title: 'قورفل', body: 'إشعارات جديدة أخرى: 997' });
    expect(notificationStore.toasts.length).toBeLessThanOrEqual(4);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(shown()).toHaveLength(4);
    // A quiet second later, notifications show one by one again.
    handleServerEvent(frame('server.message_created', { message: msg('late', 'c2') }));
    expect(shown()).toHaveLength(5);
  });
});

describe('messages', () => {
  it('appends a message for the open channel once', () => {
    handleServerEvent(frame('server.message_created', { message: msg('m1', 'c1') }));
    handleServerEvent(frame('server.message_created', { message: msg('m1', 'c1') }));
    expect(messageHistory.held.toArray().map((m) => m.id)).toEqual(['m1']);
    expect(notificationStore.toasts).toHaveLength(0);
  });

  it('notifies for the open channel when the window is not focused', () => {
    focused = false;
    handleServerEvent(frame('server.message_created', { message: msg('m1', 'c1', 'u2', '') }));
    expect(notificationStore.toasts[0]).toMatchObject({ title: 'Omar', body: 'مرفق ملف', channelName: 'general' });
  });

  it('a message of another server changes nothing but notifies with the generic context', () => {
    const before = navStore.channels;
    handleServerEvent(frame('server.message_created', { message: msg('m9', 'cX') }));
    expect(navStore.channels).toBe(before);
    expect(messageHistory.held.toArray()).toHaveLength(0);
    expect(notificationStore.toasts[0].channelName).toBeUndefined();
  });

  it('my own message for a closed channel marks it unread and does not notify', () => {
    handleServerEvent(frame('server.message_created', { message: msg('m2', 'c2', 'u1') }));
    expect(navStore.channels.find((c) => c.id === 'c2')?.hasUnread).toBe(true);
    expect(notificationStore.toasts).toHaveLength(0);
  });

  it('updates, deletes and re-reacts shown messages', () => {
    handleServerEvent(frame('server.message_created', { message: msg('m1', 'c1') }));
    handleServerEvent(frame('server.message_updated', { message: { ...msg('m1', 'c1'), content: 'edited' } }));
    expect(messageHistory.held.toArray()[0].content).toBe('edited');
    handleServerEvent(frame('server.message_reaction_updated', { messageId: 'm1', reactions: { '👍': ['u2'] } }));
    expect(messageHistory.held.toArray()[0].reactions).toEqual({ '👍': ['u2'] });
    handleServerEvent(frame('server.message_deleted', { messageId: 'm1' }));
    expect(messageHistory.held.toArray()).toHaveLength(0);
  });

  it('DM messages notify unless the thread is open and attended', () => {
    setNavStore({ navMode: 'dms', activeDmThreadId: 'd1' });
    handleServerEvent(frame('server.dm_message_created', { threadId: 'd1', message: msg('m3', '') }));
    expect(messageHistory.held.toArray()).toHaveLength(1);
    expect(notificationStore.toasts).toHaveLength(0);
    handleServerEvent(frame('server.dm_message_created', { threadId: 'd2', message: msg('m4', '') }));
    expect(messageHistory.held.toArray()).toHaveLength(1);
    expect(notificationStore.toasts[0].title).toBe('خاص من Omar');
  });

  it.each([
    ['server.message_created', {}],
    ['server.message_created', { message: null }],
    ['server.dm_message_created', { message: msg('m1', 'c1') }],
    ['server.message_deleted', {}],
    ['server.channel_created', { serverId: 's1' }],
    ['server.unknown', { x: 1 }],
  ])('%s with payload %j is dropped', (type, payload) => {
    const before = JSON.stringify({ n: navStore, m: messageHistory.held.toArray() });
    handleServerEvent(frame(type, payload));
    expect(JSON.stringify({ n: navStore, m: messageHistory.held.toArray() })).toBe(before);
    expect(notificationStore.toasts).toHaveLength(0);
  });
});

describe('members, channels and voice', () => {
  it('profile updates take only non-empty values', () => {
    handleServerEvent(frame('server.user_profile_updated', { user: { id: 'u2', displayName: '', avatarColor: '#000000', customStatus: 'busy' } }));
    flushFrames();
    expect(navStore.members[0]).toMatchObject({ displayName: 'Omar', avatarColor: '#000000', customStatus: 'busy' });
  });

  it('going offline also leaves every voice list', () => {
    handleServerEvent(
      frame('server.ready', {
        voiceStates: [{ channelId: 'v1', userId: 'u2', displayName: 'Omar' }, { channelId: 'v1', userId: 'u3', username: 'lina' }, { userId: 'u4' }],
      }),
    );
    expect(voiceParticipants.byChannel.v1.map((p) => p.displayName)).toEqual(['Omar', 'lina']);
    handleServerEvent(frame('server.presence_updated', { userId: 'u2', online: false }));
    flushFrames();
    expect(navStore.members[0].online).toBe(false);
    expect(voiceParticipants.byChannel.v1.map((p) => p.userId)).toEqual(['u3']);
  });

  it('moves a voice participant between channels', () => {
    handleServerEvent(frame('server.voice_participant_updated', { state: { channelId: 'v1', userId: 'u2' } }));
    handleServerEvent(frame('server.voice_participant_updated', { state: { channelId: 'v2', userId: 'u2', muted: 1 } }));
    expect(voiceParticipants.byChannel.v1).toEqual([]);
    expect(voiceParticipants.byChannel.v2[0]).toMatchObject({ userId: 'u2', muted: true, displayName: 'عضو' });
  });

  it('server.ready replaces the voice lists wholesale', () => {
    handleServerEvent(frame('server.voice_participant_updated', { state: { channelId: 'old', userId: 'u9' } }));
    handleServerEvent(frame('server.ready', { voiceStates: [{ channelId: 'v1', userId: 'u2' }] }));
    expect(Object.keys(voiceParticipants.byChannel)).toEqual(['v1']);
  });

  it('adds channels of the open server once and removes deleted ones', () => {
    const c3 = { id: 'c3', name: 'new', kind: 'text' };
    handleServerEvent(frame('server.channel_created', { serverId: 's1', channel: c3 }));
    handleServerEvent(frame('server.channel_created', { serverId: 's1', channel: c3 }));
    handleServerEvent(frame('server.channel_created', { serverId: 's2', channel: { id: 'c4', name: 'x', kind: 'text' } }));
    flushFrames();
    expect(navStore.channels.map((c) => c.id)).toEqual(['c1', 'c2', 'c3']);
    handleServerEvent(frame('server.channel_deleted', { channelId: 'c1' }));
    flushFrames();
    expect(navStore.channels.map((c) => c.id)).toEqual(['c2', 'c3']);
  });

  it('sets and clears member activity', () => {
    handleServerEvent(frame('server.user_activity_updated', { userId: 'u2', activity: { name: 'Chess' } }));
    flushFrames();
    expect(navStore.members[0].activity?.name).toBe('Chess');
    handleServerEvent(frame('server.user_activity_updated', { userId: 'u2', activity: { name: '' } }));
    flushFrames();
    expect(navStore.members[0].activity).toBeUndefined();
  });

  it('applies the watch-together state of the joined voice channel', () => {
    setVoiceStore('stageChannelId', 'v1');
    handleServerEvent(frame('server.ready', { cinemaStates: [{ channelId: 'v0' }, { channelId: 'v1', videoUrl: 'https://v.example/a.mp4' }] }));
    expect(voiceStore.cinemaVideoUrl).toBe('https://v.example/a.mp4');
  });

  it.each([
    ['names no channel', {}, false, true],
    ['names the joined channel', { channelId: 'v1' }, false, true],
    ['names another channel outside a call', { channelId: 'v2' }, false, false],
    ['names the channel of the call during it', { channelId: 'v1' }, true, true],
    ['names another channel during a call', { channelId: 'v2' }, true, false],
  ])('a synced watch-together state that %s is applied: %s', (_case, where, inCall, applied) => {
    setVoiceStore({ stageChannelId: 'v1', callChannelId: inCall ? 'v1' : null });
    setVoiceStore('telemetry', { connected: inCall, actualFps: 0, rttMs: 0 });
    handleServerEvent(frame('server.cinema_synced', { ...where, videoUrl: 'https://v.example/1.mp4', isPlaying: true }));
    expect(voiceStore.cinemaVideoUrl).toBe(applied ? 'https://v.example/1.mp4' : '');
  });

  it('server.ready without voice states keeps the voice lists', () => {
    handleServerEvent(frame('server.voice_participant_updated', { state: { channelId: 'v1', userId: 'u2' } }));
    handleServerEvent(frame('server.ready', { voiceStates: null, cinemaStates: [] }));
    handleServerEvent(frame('server.ready', { cinemaStates: [] }));
    expect(voiceParticipants.byChannel.v1.map((p) => p.userId)).toEqual(['u2']);
  });

  it('a friend event reloads the lists; a failed reload keeps them and says so', async () => {
    setFriendsStore({ friends: [{ user: { id: 'u2', username: 'omar' } }] });
    vi.stubGlobal(
      'fetch',
      vi.fn(() => Promise.reject(new TypeError('Failed to fetch'))),
    );
    apiClient.setSessionTokens('a', 'r');
    handleServerEvent(frame('server.friend_request_received', {}));
    await new Promise((r) => setTimeout(r, 0));
    vi.unstubAllGlobals();
    expect(friendsStore.friends.map((f) => f.user.id)).toEqual(['u2']);
    expect(friendsStore.loadError).not.toBe('');
    apiClient.clearSession();
  });

  it('shows the typing banner for others in the open channel for 2.5 s', () => {
    vi.useFakeTimers();
    handleServerEvent(frame('server.typing_indicator', { channelId: 'c1', userId: 'u1', displayName: 'me' }));
    expect(messagesStore.typingBanner).toBe('');
    handleServerEvent(frame('server.typing_indicator', { channelId: 'c1', userId: 'u2', displayName: 'Omar' }));
    expect(messagesStore.typingBanner).toBe('Omar ...');
    vi.advanceTimersByTime(2500);
    expect(messagesStore.typingBanner).toBe('');
    vi.useRealTimers();
  });
});

describe('the order of frames around a waiting batch', () => {
  // Handlers of made-up types: each logs what it applied, as it applied it.
  let log: string[] = [];
  let undo: Array<() => void> = [];
  const batch = (type: string, name: string, touches: Touches) =>
    undo.push(onBatch(type as never, (_p, frames) => log.push(`${name}[${frames.map((f) => String(f.payload.n)).join(',')}]`), touches));
  const plain = (type: string, name: string, touches?: Touches) => undo.push(on(type as `server.${string}`, (p) => log.push(`${name}${String(p.n)}`), touches));
  const send = (type: string, n: number) => handleServerEvent(frame(type, { n }));
  beforeEach(() => {
    log = [];
    vi.useFakeTimers();
  });
  afterEach(() => {
    undo.forEach((f) => f());
    undo = [];
    dropQueuedFrames();
    vi.useRealTimers();
  });

  it.each<[string, Touches | undefined, string[]]>([
    ['declares nothing: every waiting batch goes first', undefined, ['A[1,2]', 'x3', 'A[4]']],
    ['touches nothing the batch does: it runs, the batch waits on', { reads: ['b'], writes: ['c'] }, ['x3', 'A[1,2,4]']],
    ['reads what the batch writes: the batch goes first', { reads: ['a'], writes: ['c'] }, ['A[1,2]', 'x3', 'A[4]']],
    ['writes what the batch reads', { writes: ['r'] }, ['A[1,2]', 'x3', 'A[4]']],
    ['reads what the batch only reads', { reads: ['r'] }, ['x3', 'A[1,2,4]']],
  ])('a frame of another type that %s', async (_case, touches, want) => {
    batch('server.test_a', 'A', { reads: ['r'], writes: ['a'] });
    plain('server.test_x', 'x', touches);
    send('server.test_a', 1);
    send('server.test_a', 2);
    send('server.test_x', 3);
    send('server.test_a', 4);
    send('server.test_nobody', 5);
    await vi.advanceTimersByTimeAsync(FRAME_BATCH_MS * 100);
    expect(log).toEqual(want);
  });

  it('batches that write the same state keep their frames in order; others wait side by side', async () => {
    batch('server.test_a', 'A', { writes: ['a'] });
    batch('server.test_b', 'B', { writes: ['a'] });
    batch('server.test_c', 'C', { writes: ['c'] });
    for (const [type, n] of [
      ['a', 1],
      ['c', 2],
      ['b', 3],
      ['c', 4],
      ['a', 5],
    ] as const)
      send(`server.test_${type}`, n);
    await vi.advanceTimersByTimeAsync(FRAME_BATCH_MS * 100);
    expect(log).toEqual(['A[1]', 'B[3]', 'C[2,4]', 'A[5]']);
  });

  it('a later handler of a batched frame sees the frame applied if it clashes with the batch, else runs before it', async () => {
    batch('server.test_a', 'A', { writes: ['a'] });
    plain('server.test_a', 'free', { writes: ['f'] });
    plain('server.test_a', 'seen', { reads: ['a'] });
    send('server.test_a', 1);
    send('server.test_a', 2);
    await vi.advanceTimersByTimeAsync(FRAME_BATCH_MS * 100);
    expect(log).toEqual(['free1', 'A[1]', 'seen1', 'free2', 'A[2]', 'seen2']);
  });

  it('a batch handler removed while its frames wait gets none of them', async () => {
    batch('server.test_a', 'A', { writes: ['a'] });
    send('server.test_a', 1);
    undo.pop()!();
    flushFrames();
    await vi.advanceTimersByTimeAsync(FRAME_BATCH_MS * 100);
    expect(log).toEqual([]);
  });
});
