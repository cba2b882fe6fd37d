import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createRoot, createEffect } from 'solid-js';
import type { Frame } from '@shared/frames';
import { FRAME_BATCH_MS, flushFrames, handleServerEvent } from '../core/dispatcher';
import { runSessionEnd } from '../core/registry';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { resetMessagesStore } from '../chat/messages';
import { memberOf, navStore, resetNavStore, setNavStore, textChannels, voiceChannels, type NavChannel } from './nav';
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

function start(): void {
  resetNavStore();
  resetMessagesStore();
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
    index: navStore.members.map((m) => memberOf(m.userId) === m),
    open: navStore.activeTextChannelId,
  };
}

beforeEach(() => {
  resetUserStore();
  start();
});
afterEach(() => vi.useRealTimers());

// Past the batch's wait, however long the last flush took on a busy machine.
const WAIT = FRAME_BATCH_MS * 100;
const many = (n: number, make: (i: number) => Frame) => Array.from({ length: n }, (_, i) => make(i));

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
  ])('%s: the same as one frame at a time', async (_name, frames, want) => {
    for (const f of frames) {
      handleServerEvent(f);
      flushFrames();
    }
    const oneByOne = shown();
    start();
    vi.useFakeTimers();
    for (const f of frames) handleServerEvent(f);
    await vi.advanceTimersByTimeAsync(WAIT);
    expect(shown()).toEqual(oneByOne);
    expect(oneByOne.index.every(Boolean)).toBe(true);
    expect(oneByOne).toMatchObject(want);
  });

  it('a burst changes each list once, after a wait', async () => {
    vi.useFakeTimers();
    const changes = { channels: 0, members: 0 };
    const stop = createRoot((dispose) => {
      createEffect(() => (navStore.channels, changes.channels++));
      createEffect(() => (navStore.members, changes.members++));
      return dispose;
    });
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
