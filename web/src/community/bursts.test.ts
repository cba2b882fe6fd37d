import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createRoot, createEffect } from 'solid-js';
import type { Frame } from '@shared/frames';
import { FRAME_BATCH_MS, flushFrames, handleServerEvent } from '../core/dispatcher';
import { runSessionEnd } from '../core/registry';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { resetMessagesStore } from '../chat/messages';
import { messagesStore } from '../chat/state';
import { resetVoiceParticipants, voiceParticipants } from '../voice/participants';
import { memberOf, memberRecord, navStore, resetNavStore, setNavStore, textChannels, voiceChannels, type NavChannel } from './nav';
import { seedDefaultRoles } from './roles';

const ME = { id: 'u1', username: 'sara' };
const ch = (id: string, kind: 'text' | 'voice', position?: number): NavChannel => ({ id, name: id, kind, position, serverId: 's1' });
const created = (id: string, kind: 'text' | 'voice' = 'text', position?: number, serverId = 's1'): Frame => ({
  type: 'server.channel_created',
  payload: { serverId, channel: { ...ch(id, kind, position), serverId } },
});
const joined = (userId: string, serverId = 's1', extra: object = {}): Frame => ({
  type: 'server.member_joined',
  payload: { serverId, member: { userId, username: userId, online: false, ...extra } },
});
const frame = (type: string, payload: Record<string, unknown>): Frame => ({ type, payload }) as Frame;
const typing = (i: number, channelId = 'a') => frame('server.typing_indicator', { channelId, userId: 'u7', displayName: `typist ${i}` });
const unknown = (i: number) => frame('server.nobody_handles_this', { i });
const presence = (userId: string, online: boolean) => frame('server.presence_updated', { userId, online });
const removed = (userId: string, serverId = 's1') => frame('server.member_removed', { serverId, userId });
const deleted = (channelId: string) => frame('server.channel_deleted', { channelId });
const inVoice = (userId: string, channelId: string | null) => frame('server.voice_participant_updated', { state: { userId, channelId } });

/** A burst of every kind of frame, the same for a seed: channels and members coming, changing and going among others. */
function mixed(seed: number, n: number): Frame[] {
  let x = seed;
  const pick = (k: number) => ((x = (Math.imul(x, 1103515245) + 12345) >>> 0) >>> 8) % k;
  const out: Frame[] = [];
  for (let i = 0; i < n; i++) {
    const c = `n${pick(12)}`;
    const u = `u${2 + pick(10)}`;
    switch (pick(13)) {
      case 0:
        out.push(created(c, pick(2) ? 'text' : 'voice', pick(5)));
        break;
      case 1:
        out.push(deleted(pick(4) ? c : 'a'));
        break;
      case 2:
        out.push(joined(u));
        break;
      case 3:
        out.push(removed(u));
        break;
      case 4:
        out.push(presence(u, !!pick(2)));
        break;
      case 5:
        out.push(frame('server.user_activity_updated', { userId: u, activity: pick(2) ? { name: `game ${i}` } : {} }));
        break;
      case 6:
        out.push(frame('server.user_profile_updated', { user: { id: u, displayName: `name ${i}` } }));
        break;
      case 7:
        out.push(typing(i, pick(2) ? 'a' : c));
        break;
      case 8:
        out.push(frame('server.message_created', { message: { id: `m${i}`, channelId: c, authorId: 'u1', content: 'x' } }));
        break;
      case 9:
        out.push(inVoice(u, pick(3) ? 'v' : null));
        break;
      case 10:
        out.push(unknown(i));
        break;
      case 11:
        out.push(created(c, 'text', i));
        break;
      default:
        out.push(joined(u, 's1', { online: !!pick(2) }));
        break;
    }
  }
  return out;
}

function start(): void {
  resetNavStore();
  resetMessagesStore();
  resetVoiceParticipants();
  setUserStore('currentUser', ME);
  setNavStore({
    navMode: 'server',
    servers: [{ id: 's1', name: 'S', ownerId: 'u9' }],
    activeServerId: 's1',
    channels: [ch('a', 'text', 2), ch('v', 'voice', 1)],
    activeTextChannelId: 'a',
    members: [],
  });
  seedDefaultRoles('s1');
}

/** What the lists and their indexes show. */
function shown() {
  return {
    channels: navStore.channels.map((c) => [c.id, c.kind, c.position ?? null, !!c.hasUnread]),
    text: textChannels().map((c) => c.id),
    voice: voiceChannels().map((c) => c.id),
    members: navStore.members.map((m) => [m.userId, m.online, m.roleName]),
    profiles: navStore.members.map((m) => [m.displayName ?? null, m.activity?.name ?? null]),
    index: navStore.members.map((m) => memberOf(m.userId) === m),
    open: navStore.activeTextChannelId,
    typing: messagesStore.typingBanner,
    inVoice: Object.entries(voiceParticipants.byChannel).map(([id, list]) => [id, list.map((p) => p.userId)]),
  };
}

beforeEach(() => {
  resetUserStore();
  start();
});
afterEach(() => vi.useRealTimers());

/** How often each list was set (once at the start), until `stop`. */
function countChanges() {
  const changes = { channels: 0, members: 0 };
  const stop = createRoot((dispose) => {
    createEffect(() => (navStore.channels, changes.channels++));
    createEffect(() => (navStore.members, changes.members++));
    return dispose;
  });
  return { changes, stop };
}

// Past the batch's wait, however long the last flush took on a busy machine.
const WAIT = FRAME_BATCH_MS * 100;
const many = <T>(n: number, make: (i: number) => T): T[] => Array.from({ length: n }, (_, i) => make(i));

describe('a burst of channel and member frames', () => {
  it.each<[string, Frame[], Partial<ReturnType<typeof shown>>]>([
    [
      'channels of both kinds, sorted by position, equal positions in arrival order',
      [created('n1', 'text', 1), created('n2', 'voice', 0), created('n3', 'text', 1), created('n4', 'text')],
      { text: ['n4', 'n1', 'n3', 'a'], voice: ['n2', 'v'] },
    ],
    [
      'a channel listed already or twice in the burst, and one of another server',
      [created('a', 'voice', 9), created('n1'), created('x', 'text', 0, 's2'), created('n1', 'voice')],
      {
        channels: [
          ['a', 'text', 2, false],
          ['v', 'voice', 1, false],
          ['n1', 'text', null, false],
        ],
      },
    ],
    [
      'malformed channel frames among good ones',
      [frame('server.channel_created', { serverId: 's1' }), frame('server.channel_created', { serverId: 's1', channel: { id: '' } }), created('n1')],
      { text: ['n1', 'a'] },
    ],
    [
      'a message in a channel of the burst marks it unread',
      [created('n1'), created('n2'), frame('server.message_created', { message: { id: 'm1', channelId: 'n2', authorId: 'u1', content: 'x' } }), created('n3')],
      {
        channels: [
          ['a', 'text', 2, false],
          ['v', 'voice', 1, false],
          ['n1', 'text', null, false],
          ['n2', 'text', null, true],
          ['n3', 'text', null, false],
        ],
      },
    ],
    [
      'a channel of the burst deleted later in it',
      [created('n1'), created('n2'), frame('server.channel_deleted', { channelId: 'n1' }), created('n1')],
      { text: ['n2', 'n1', 'a'] },
    ],
    [
      'the open channel deleted after channels of the burst',
      [created('n2', 'text', 5), created('n1', 'text', 3), frame('server.channel_deleted', { channelId: 'a' })],
      { text: ['n1', 'n2'], open: 'n1' },
    ],
    [
      'members in order, each once, with the role this window gives them',
      [joined('u2'), joined('u3'), joined('u2'), joined('u4', 's2'), joined('u5')],
      {
        members: [
          ['u2', false, '@everyone (الجميع)'],
          ['u3', false, '@everyone (الجميع)'],
          ['u5', false, '@everyone (الجميع)'],
        ],
      },
    ],
    [
      'a member who joined, left and came back, and presence between',
      [
        joined('u2'),
        joined('u3'),
        frame('server.member_removed', { serverId: 's1', userId: 'u2' }),
        frame('server.presence_updated', { userId: 'u3', online: true }),
        joined('u2'),
      ],
      {
        members: [
          ['u3', true, '@everyone (الجميع)'],
          ['u2', false, '@everyone (الجميع)'],
        ],
      },
    ],
    [
      'members without a user id',
      [
        frame('server.member_joined', { serverId: 's1', member: { username: 'x' } }),
        frame('server.member_joined', { serverId: 's1', member: { userId: 7 } }),
        joined('u2'),
      ],
      { members: [['u2', false, '@everyone (الجميع)']] },
    ],
    ['channels and members interleaved', [...many(30, (i) => (i % 2 ? joined(`u${i}`) : created(`n${i}`, i % 4 ? 'voice' : 'text', 30 - i)))], {}],
    [
      'channels each followed by a frame nobody handles and a typing frame',
      many(30, (i) => [created(`n${i}`, 'text', i), unknown(i), typing(i)]).flat(),
      { typing: 'typist 29 ...' },
    ],
    [
      'presence, activity and profile frames among joins, before and after each member',
      [
        presence('u2', true),
        joined('u2'),
        presence('u2', true),
        joined('u3'),
        frame('server.user_profile_updated', { user: { id: 'u3', displayName: 'Lina' } }),
        presence('u3', true),
        presence('u2', false),
        frame('server.user_activity_updated', { userId: 'u2', activity: { name: 'Chess' } }),
      ],
      {
        members: [
          ['u2', false, '@everyone (الجميع)'],
          ['u3', true, '@everyone (الجميع)'],
        ],
        profiles: [
          [null, 'Chess'],
          ['Lina', null],
        ],
      },
    ],
    [
      'members removed among joins and presence, one of another server',
      [joined('u2'), joined('u3'), joined('u4'), removed('u3'), presence('u2', true), removed('u4', 's2'), removed('u2'), joined('u3')],
      {
        members: [
          ['u4', false, '@everyone (الجميع)'],
          ['u3', false, '@everyone (الجميع)'],
        ],
      },
    ],
    [
      'channels deleted among creates, the open one among them, and typing in it before and after',
      [created('n1', 'text', 5), typing(1), deleted('a'), typing(2), created('n2', 'text', 1), deleted('n1'), deleted('zz'), typing(3, 'n2')],
      { text: ['n2'], open: 'n2', typing: 'typist 3 ...' },
    ],
    [
      'voice frames among presence: going offline leaves the voice lists',
      [joined('u2'), inVoice('u2', 'v'), inVoice('u3', 'v'), presence('u2', true), presence('u3', false), inVoice('u2', null), inVoice('u2', 'v')],
      { inVoice: [['v', ['u2']]] },
    ],
    ...[1, 2, 3, 4, 5].map((seed): [string, Frame[], object] => [`a mixed burst of every kind (seed ${seed})`, mixed(seed, 400), {}]),
  ])('%s: the same as one frame at a time', async (_name, frames, want) => {
    for (const f of frames) {
      handleServerEvent(f);
      flushFrames();
    }
    const oneByOne = shown();
    start();
    vi.useFakeTimers();
    for (const f of frames) handleServerEvent(f);
    // Past the batch's wait (the clock is the test's: a flush takes none of it), within a typing line's.
    await vi.advanceTimersByTimeAsync(FRAME_BATCH_MS * 4);
    expect(shown()).toEqual(oneByOne);
    expect(oneByOne.index.every(Boolean)).toBe(true);
    expect(oneByOne).toMatchObject(want);
  });

  it('a burst changes each list once, after a wait', async () => {
    vi.useFakeTimers();
    const { changes, stop } = countChanges();
    for (let i = 0; i < 2000; i++) {
      handleServerEvent(created(`n${i}`, 'text', 2000 - i));
      handleServerEvent(joined(`u${i}`));
    }
    expect([navStore.channels.length, navStore.members.length]).toEqual([2, 0]);
    await vi.advanceTimersByTimeAsync(WAIT);
    expect([navStore.channels.length, navStore.members.length, changes]).toEqual([2002, 2000, { channels: 2, members: 2 }]);
    expect(textChannels()[0].id).toBe('n1999');
    expect(memberOf('u1234')?.userId).toBe('u1234');
    stop();
  });

  // Each burst on lists of 2,000: the frames between touch none of the lists, so none of them ends the wait.
  const members2000 = () =>
    setNavStore(
      'members',
      many(2000, (i) => memberRecord({ userId: `u${i + 2}`, username: `u${i + 2}`, online: false })),
    );
  const channels2000 = () => setNavStore('channels', [...navStore.channels, ...many(2000, (i) => ch(`n${i}`, 'text', i + 3))]);
  it.each<[string, () => void, (i: number) => Frame[], { channels: number; members: number }, () => unknown, unknown]>([
    [
      'channels, each followed by a frame nobody handles and a typing frame',
      () => {},
      (i) => [created(`n${i}`, 'text', i), unknown(i), typing(i)],
      { channels: 2000 + 2, members: 0 },
      () => messagesStore.typingBanner,
      'typist 1999 ...',
    ],
    [
      'members, each followed by a typing frame',
      () => {},
      (i) => [joined(`u${i + 2}`), typing(i)],
      { channels: 2, members: 2000 },
      () => messagesStore.typingBanner,
      'typist 1999 ...',
    ],
    [
      'everyone coming online',
      members2000,
      (i) => [presence(`u${i + 2}`, true)],
      { channels: 2, members: 2000 },
      () => navStore.members.every((m) => m.online),
      true,
    ],
    ['everyone removed', members2000, (i) => [removed(`u${i + 2}`)], { channels: 2, members: 0 }, () => memberOf('u2'), undefined],
    ['every new channel deleted', channels2000, (i) => [deleted(`n${i}`)], { channels: 2, members: 0 }, () => navStore.activeTextChannelId, 'a'],
  ])('a burst of %s changes its list once', async (_name, before, make, sizes, probe, want) => {
    before();
    vi.useFakeTimers();
    const { changes, stop } = countChanges();
    for (let i = 0; i < 2000; i++) make(i).forEach(handleServerEvent);
    await vi.advanceTimersByTimeAsync(FRAME_BATCH_MS * 4);
    expect([navStore.channels.length, navStore.members.length]).toEqual([sizes.channels, sizes.members]);
    // One run of each effect at the start, and at most one for the burst.
    expect(changes.channels + changes.members).toBe(3);
    expect(probe()).toEqual(want);
    stop();
  });

  it('frames still waiting when the session ends are not applied to the next one', async () => {
    vi.useFakeTimers();
    handleServerEvent(created('n1'));
    handleServerEvent(joined('u2'));
    runSessionEnd();
    start();
    await vi.advanceTimersByTimeAsync(WAIT);
    expect([navStore.channels.map((c) => c.id), navStore.members]).toEqual([['a', 'v'], []]);
  });
});
