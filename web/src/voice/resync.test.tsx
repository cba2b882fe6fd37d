// After a gap in the service's socket, and around removals, on the fake room: the lists read again
// are applied through the frames' paths (what vanished goes the way of its delete frame), a call
// never outlives its channel, its server or the user's membership, and voice owns the call's server.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@solidjs/testing-library';
import { unwrap } from 'solid-js/store';
import type { Channel, DmThread, Friend, Member, Server } from '@shared/records';
import { FakeRoom, loadFakeLibrary } from '../test/fakeroom';
import { fakeFetch, flush, type Call, type Reply } from '../test/fakes';
import { voiceEndpoints } from './api';

vi.mock('./medialib', () => ({ loadMediaLibrary: () => loadFakeLibrary() }));

const { apiClient } = await import('../core/api');
const { handleServerEvent } = await import('../core/dispatcher');
const { resetUiStore } = await import('../core/stores/ui');
const { resetUserStore, setUserStore } = await import('../core/stores/user');
const { navStore, resetNavStore, setNavStore, subscribeServers } = await import('../community/nav');
const { selectServer } = await import('../community/servers');
const { friendsStore, loadFriends, resetFriendsStore } = await import('../community/friends');
const { roomController } = await import('./room');
const voice = await import('./voice');
const { voiceParticipants } = await import('./participants');
const { applyCinemaState } = await import('./cinema');
const { buildOverlayState } = await import('./overlay');
const { CallStrip } = await import('./in-chat');
const { UserPanel, VoiceStageView } = await import('./views');

const URL = 'ws://127.0.0.1:7880';
const LINK = 'https://cdn.example.com/film.mp4';
const ME = { id: 'u1', username: 'sara', displayName: 'Sara', avatarColor: '#ff0000' };
const server = (id: string, name: string, extra: Partial<Server> = {}): Server => ({ id, name, ownerId: 'u9', ...extra }) as Server;
const channel = (id: string, serverId: string, kind: 'text' | 'voice', position: number, name = id): Channel => ({ id, serverId, name, kind, position });
const member = (userId: string, displayName = userId): Member => ({ userId, username: userId, displayName, online: true }) as Member;
const thread = (id: string): DmThread => ({ id, peerId: `p-${id}`, peerUsername: id }) as DmThread;
const friend = (id: string): Friend => ({ user: { id, username: id }, online: true }) as Friend;

/** What the service holds; a test changes it as if during a gap. */
function freshService() {
  return {
    servers: [server('s1', 'One'), server('s2', 'Two')],
    threads: [thread('d1')],
    channels: {
      s1: [channel('t1', 's1', 'text', 1, 'general'), channel('t2', 's1', 'text', 2, 'memes'), channel('v1', 's1', 'voice', 3, 'lounge')],
      s2: [channel('t9', 's2', 'text', 1, 'hall'), channel('v9', 's2', 'voice', 2, 'stage')],
    } as Record<string, Channel[]>,
    members: { s1: [member('u1', 'Sara'), member('u2', 'Omar')], s2: [member('u1', 'Sara')] } as Record<string, Member[]>,
    friends: [friend('f1')],
  };
}
let service = freshService();

function answer(call: Call): Reply {
  const path = new globalThis.URL(call.url).pathname;
  const ok = (body: unknown): Reply => ({ status: 200, body });
  const of = (m: RegExpExecArray | null, table: Record<string, unknown>) =>
    m && table[m[1]] ? ok(table[m[1]]) : { status: 404, body: { code: 'not_found', message: 'no' } };
  if (path === '/api/v1/servers') return ok(service.servers);
  if (path === '/api/v1/dms') return ok(service.threads);
  if (path === '/api/v1/friends') return ok(service.friends);
  if (path === '/api/v1/friends/requests') return ok({ incoming: [], outgoing: [] });
  if (/\/voice-states$/.test(path)) return ok([]);
  if (/\/channels$/.test(path)) return of(/^\/api\/v1\/servers\/([^/]+)\/channels$/.exec(path), service.channels);
  if (/\/members$/.test(path)) return of(/^\/api\/v1\/servers\/([^/]+)\/members$/.exec(path), service.members);
  if (/\/messages$/.test(path)) return ok({ messages: [], hasMore: false });
  return { status: 204 };
}

let frames: Array<{ type: string; payload: Record<string, unknown> }>;
const voiceFrames = () => frames.filter((f) => f.type === 'client.voice_state').map((f) => f.payload);
const lastVoiceFrame = () => voiceFrames().at(-1);
/** The channels of the rooms connected now (each room's token names its channel). */
const connectedRooms = () => FakeRoom.created.filter((r) => r.state === 'connected').map((r) => r.token);
const ids = (list: ReadonlyArray<{ id: string }>) => list.map((x) => x.id);

async function settle(): Promise<void> {
  for (let i = 0; i < 12; i++) await flush();
}

/** The socket is back: the service's ready frame of the new socket, and what follows it. */
async function reconnect(payload: Record<string, unknown> = { voiceStates: [], cinemaStates: [] }): Promise<void> {
  handleServerEvent({ type: 'server.ready', payload } as never);
  await settle();
}

/** Server s1 open on its first text channel, with the lists the service has. */
function openS1(): void {
  setNavStore({
    navMode: 'server',
    servers: service.servers.map((s) => ({ ...s })),
    activeServerId: 's1',
    activeTextChannelId: 't1',
    activeChannelKind: 'text',
    channels: service.channels.s1.map((c) => ({ ...c })),
    members: service.members.s1.map((m) => ({ ...m })),
    dmThreads: service.threads.map((t) => ({ ...t })),
  });
}

/** In a call in s1's voice channel, then s2 opened. */
async function callInS1WithS2Open(): Promise<void> {
  await voice.joinVoiceChannel('v1');
  await selectServer('s2');
  await settle();
  expect([navStore.activeServerId, voice.voiceStore.callChannelId, connectedRooms()]).toEqual(['s2', 'v1', ['v1']]);
}

beforeEach(async () => {
  await roomController.disconnectRoom();
  roomController.resetAccountState();
  FakeRoom.reset();
  resetUiStore();
  resetUserStore();
  resetNavStore();
  resetFriendsStore();
  voice.resetVoiceStore();
  service = freshService();
  vi.stubGlobal('fetch', fakeFetch(answer).fetch);
  setUserStore('currentUser', { ...ME } as never);
  openS1();
  frames = [];
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation((f) => void frames.push(f as never));
  vi.spyOn(voiceEndpoints, 'issueVoiceToken').mockImplementation(async (channelId) => ({ livekitUrl: URL, token: channelId, canSpeak: true }));
  // A socket was ready before: the next ready frame follows a gap.
  await reconnect({});
  frames = [];
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

describe('after a gap the lists are read again and applied as a snapshot', () => {
  type Row = [string, () => void, Record<string, unknown> | null, () => unknown, unknown];
  const rows: Row[] = [
    [
      'a channel deleted in the gap',
      () => (service.channels.s1 = service.channels.s1.filter((c) => c.id !== 't2')),
      null,
      () => ids(navStore.channels),
      ['t1', 'v1'],
    ],
    [
      'a channel created in the gap',
      () => service.channels.s1.push(channel('t3', 's1', 'text', 4)),
      null,
      () => ids(navStore.channels),
      ['t1', 't2', 'v1', 't3'],
    ],
    [
      'a channel changed: the new name, this window’s order and private mark kept',
      () => {
        service.channels.s1[1] = { ...service.channels.s1[1], name: 'jokes', position: 9 };
        setNavStore('channels', 1, { position: 0, isPrivate: true });
      },
      null,
      () => navStore.channels.map((c) => [c.id, c.name, c.position, !!c.isPrivate]),
      [
        ['t1', 'general', 1, false],
        ['t2', 'jokes', 0, true],
        ['v1', 'lounge', 3, false],
      ],
    ],
    [
      'the open text channel deleted: the first one left opens',
      () => (service.channels.s1 = service.channels.s1.filter((c) => c.id !== 't1')),
      null,
      () => [navStore.activeTextChannelId, ids(navStore.channels)],
      ['t2', ['t2', 'v1']],
    ],
    ['a member who left in the gap', () => (service.members.s1 = [member('u1', 'Sara')]), null, () => navStore.members.map((m) => m.userId), ['u1']],
    [
      'a member who joined in the gap, and one renamed',
      () => (service.members.s1 = [member('u1', 'Sara'), member('u2', 'Omar K'), member('u3')]),
      null,
      () => navStore.members.map((m) => [m.userId, m.displayName]),
      [
        ['u1', 'Sara'],
        ['u2', 'Omar K'],
        ['u3', 'u3'],
      ],
    ],
    ['a server left in the gap', () => (service.servers = [server('s1', 'One')]), null, () => [ids(navStore.servers), navStore.activeServerId], [['s1'], 's1']],
    [
      'a server joined in the gap, and one changed: its role taken, the name edited here kept',
      () => {
        service.servers = [server('s1', 'One', { rolePermissions: 2 }), server('s2', 'Two'), server('s3', 'Three')];
        setNavStore('servers', 0, 'name', 'Mine');
      },
      null,
      () => navStore.servers.map((s) => [s.id, s.name, s.rolePermissions ?? null]),
      [
        ['s1', 'Mine', 2],
        ['s2', 'Two', null],
        ['s3', 'Three', null],
      ],
    ],
    [
      'the open server gone: the next one opens',
      () => (service.servers = [server('s2', 'Two')]),
      null,
      () => [ids(navStore.servers), navStore.activeServerId, ids(navStore.channels)],
      [['s2'], 's2', ['t9', 'v9']],
    ],
    ['a thread started in the gap comes first', () => (service.threads = [thread('d2'), thread('d1')]), null, () => ids(navStore.dmThreads), ['d2', 'd1']],
    ['a thread no longer listed', () => (service.threads = []), null, () => ids(navStore.dmThreads), []],
    ['a friend added and one removed in the gap', () => (service.friends = [friend('f2')]), null, () => friendsStore.friends.map((f) => f.user.id), ['f2']],
    [
      'voice states: who joined a call in the gap is listed, who left is not',
      () => {},
      { voiceStates: [{ userId: 'u2', channelId: 'v1', displayName: 'Omar' }], cinemaStates: [] },
      () => Object.entries(voiceParticipants.byChannel).map(([c, list]) => [c, list.map((p) => p.userId)]),
      [['v1', ['u2']]],
    ],
  ];

  it.each(rows)('%s', async (_what, inTheGap, ready, read, want) => {
    // Before the gap: the friends shown, and someone in the voice channel.
    await loadFriends();
    handleServerEvent({ type: 'server.voice_participant_updated', payload: { state: { userId: 'u5', channelId: 'v1' } } } as never);
    inTheGap();
    await reconnect(ready ?? { voiceStates: [], cinemaStates: [] });
    expect(read()).toEqual(want);
  });

  it('records the service lists unchanged stay the ones held, so their rows stay as they are', async () => {
    const held = () => [...unwrap(navStore.servers), ...unwrap(navStore.channels), ...unwrap(navStore.members)];
    await reconnect();
    const before = held();
    service.channels.s1[1] = { ...service.channels.s1[1], name: 'jokes' };
    await reconnect();
    expect(held().map((x, i) => x === before[i])).toEqual([true, true, true, false, true, true, true]);
  });

  it('a read that fails keeps what is shown, and the call is still told again', async () => {
    await voice.joinVoiceChannel('v1');
    vi.stubGlobal('fetch', fakeFetch(() => ({ status: 503, body: { code: 'x', message: 'down' } })).fetch);
    frames = [];
    await reconnect();
    expect([ids(navStore.servers), ids(navStore.channels), navStore.members.length, ids(navStore.dmThreads)]).toEqual([
      ['s1', 's2'],
      ['t1', 't2', 'v1'],
      2,
      ['d1'],
    ]);
    expect(voiceFrames()).toEqual([expect.objectContaining({ serverId: 's1', channelId: 'v1' })]);
    expect(connectedRooms()).toEqual(['v1']);
  });
});

describe('a call whose channel went while the socket was away', () => {
  it.each([
    ['its server open', false],
    ['another server open', true],
  ])('ends at the reconnect, with %s: the room is left, the microphone stopped, and the deleted channel never named again', async (_what, elsewhere) => {
    if (elsewhere) await callInS1WithS2Open();
    else await voice.joinVoiceChannel('v1');
    const room = FakeRoom.last();
    const mic = room.localParticipant.pubs.get('microphone')!.track!;
    service.channels.s1 = service.channels.s1.filter((c) => c.id !== 'v1');
    frames = [];
    await reconnect();
    expect([connectedRooms(), room.state, mic.stopped, voice.voiceStore.callChannelId]).toEqual([[], 'disconnected', true, null]);
    expect(voiceFrames()).toEqual([{ serverId: 's1', channelId: null, muted: false, deafened: false, speaking: false }]);
    expect(navStore.activeServerId).toBe(elsewhere ? 's2' : 's1');
  });

  it('a call in one server with another open: the reconnect follows both, and the delete frame ends the call', async () => {
    await callInS1WithS2Open();
    frames = [];
    // What the socket does as it opens.
    subscribeServers();
    expect(frames.filter((f) => f.type === 'client.subscribe_server').map((f) => f.payload.serverId)).toEqual(['s2', 's1']);
    handleServerEvent({ type: 'server.channel_deleted', payload: { channelId: 'v1' } } as never);
    await settle();
    expect([connectedRooms(), voice.voiceStore.callChannelId, lastVoiceFrame()?.channelId]).toEqual([[], null, null]);
    // Outside a call only the open server is followed.
    frames = [];
    subscribeServers();
    expect(frames.map((f) => f.payload.serverId)).toEqual(['s2']);
  });
});

describe('a watch-together that ended while the socket was away', () => {
  async function watching(): Promise<void> {
    await voice.joinVoiceChannel('v1');
    applyCinemaState({ channelId: 'v1', videoUrl: LINK, currentTime: 30, isPlaying: true, hostName: 'Omar', hostId: 'u2' });
    render(() => <VoiceStageView />);
    expect(screen.getByTestId('cinema-play')).toBeTruthy();
  }

  it.each([
    ['the ready frame lists no watch-together', []],
    ['it lists only another channel’s', [{ channelId: 'v9', videoUrl: LINK, isPlaying: true }]],
  ])('stops at the reconnect when %s, and nothing is left to send back into the call', async (_what, cinemaStates) => {
    await watching();
    frames = [];
    await reconnect({ voiceStates: [], cinemaStates });
    expect([voice.voiceStore.cinemaActive, voice.voiceStore.cinemaVideoUrl, voice.voiceStore.cinemaIsPlaying]).toEqual([false, '', false]);
    expect(screen.queryByTestId('cinema-play')).toBeNull();
    expect(frames.filter((f) => f.type === 'client.sync_cinema')).toEqual([]);
  });

  it('one still going on is taken from the ready frame', async () => {
    await watching();
    await reconnect({ voiceStates: [], cinemaStates: [{ channelId: 'v1', videoUrl: LINK, currentTime: 50, isPlaying: false }] });
    expect([voice.voiceStore.cinemaActive, voice.voiceStore.cinemaCurrentTime, voice.voiceStore.cinemaIsPlaying]).toEqual([true, 50, false]);
  });
});

describe('a removal from the call’s server ends the call at once, also while its room reconnects', () => {
  const removals: Array<[string, () => Promise<void>]> = [
    ['kicked or banned', async () => handleServerEvent({ type: 'server.member_removed', payload: { serverId: 's1', userId: 'u1' } } as never)],
    ['the server deleted', async () => handleServerEvent({ type: 'server.server_deleted', payload: { serverId: 's1' } } as never)],
    [
      'the server no longer listed after a gap',
      async () => {
        service.servers = [server('s2', 'Two')];
        await reconnect();
      },
    ],
  ];
  const cases = removals.flatMap(([what, remove]) => [[what, 'its server open', false, remove] as const, [what, 'another server open', true, remove] as const]);

  it.each(cases)('%s, with %s: the room is left and never comes back, and the user is told', async (_what, _where, elsewhere, remove) => {
    render(() => <UserPanel />);
    if (elsewhere) await callInS1WithS2Open();
    else await voice.joinVoiceChannel('v1');
    const room = FakeRoom.last();
    room.reconnect();
    await settle();
    expect(voice.voiceStore.callReconnecting).toBe(true);
    frames = [];
    await remove();
    await settle();
    // Left, so the library's own reconnecting ends with it.
    expect([room.state, room.disconnects, voice.voiceStore.callChannelId, voice.voiceStore.callReconnecting]).toEqual(['disconnected', 1, null, false]);
    // Were it to come back anyway, it is no call of this page's.
    room.back();
    await voice.refreshTelemetry();
    expect([voice.voiceStore.callChannelId, voice.voiceStore.telemetry.connected]).toEqual([null, false]);
    expect(voiceFrames()).toEqual([{ serverId: 's1', channelId: null, muted: false, deafened: false, speaking: false }]);
    expect(ids(navStore.servers)).toEqual(['s2']);
    expect(navStore.activeServerId).toBe('s2');
    expect(screen.getByTestId('call-notice').textContent).toContain(voice.TEXT_CALL_REMOVED);
    expect(screen.queryByTestId('call-retry')).toBeNull();
  });

  it('a removal from another server leaves the call alone', async () => {
    await voice.joinVoiceChannel('v1');
    handleServerEvent({ type: 'server.member_removed', payload: { serverId: 's2', userId: 'u1' } } as never);
    handleServerEvent({ type: 'server.member_removed', payload: { serverId: 's1', userId: 'u2' } } as never);
    await settle();
    expect([connectedRooms(), ids(navStore.servers)]).toEqual([['v1'], ['s1']]);
  });

  it('a join into the removed server is called off; a move into it goes back to the call it left', async () => {
    FakeRoom.holdConnect = true;
    void voice.joinVoiceChannel('v1');
    await vi.waitFor(() => expect(FakeRoom.last()?.pending).toBeTruthy());
    handleServerEvent({ type: 'server.server_deleted', payload: { serverId: 's1' } } as never);
    await settle();
    expect([connectedRooms(), voice.voiceStore.connectingChannelId]).toEqual([[], null]);
    FakeRoom.holdConnect = false;
    FakeRoom.reset();
    // In a call in s2, a move into s1's channel asked, then s1 goes.
    openS1();
    service.servers = freshService().servers;
    await selectServer('s2');
    await settle();
    await voice.joinVoiceChannel('v9');
    await selectServer('s1');
    await settle();
    vi.mocked(voiceEndpoints.issueVoiceToken).mockImplementationOnce(() => new Promise(() => {}));
    void voice.joinVoiceChannel('v1');
    await settle();
    handleServerEvent({ type: 'server.server_deleted', payload: { serverId: 's1' } } as never);
    await settle();
    expect([connectedRooms(), voice.voiceStore.callChannelId, voice.voiceStore.connectingChannelId]).toEqual([['v9'], 'v9', null]);
  });
});

describe('voice owns the call’s server', () => {
  it('with another server open, every view names the call’s channel and every frame its server', async () => {
    await callInS1WithS2Open();
    render(() => (
      <>
        <UserPanel />
        <CallStrip />
      </>
    ));
    expect(screen.getByTestId('voice-bar-channel').textContent).toBe('lounge');
    expect(screen.getByTestId('call-strip').textContent).toContain('lounge');
    expect(buildOverlayState().channelName).toBe('lounge');
    frames = [];
    await voice.toggleMicrophone();
    await voice.leaveVoiceChannel();
    expect(voiceFrames().map((f) => [f.serverId, f.channelId])).toEqual([
      ['s1', 'v1'],
      ['s1', null],
    ]);
  });

  it('a retry after a drop, from another server, joins the call’s channel there and names it', async () => {
    await callInS1WithS2Open();
    const room = FakeRoom.last();
    room.state = 'disconnected';
    room.emit('disconnected', 0);
    await settle();
    expect(voice.voiceStore.callNotice?.retryChannelId).toBe('v1');
    frames = [];
    await voice.joinVoiceChannel('v1');
    expect([voice.voiceStore.callServerId, voice.voiceStore.callChannelName, lastVoiceFrame()?.serverId]).toEqual(['s1', 'lounge', 's1']);
  });
});
