// A call through reconnects, refusals and removals on the fake room: the socket or the room coming
// back, a move the service refuses, a click back during a move, a join that hangs, a sign-out
// mid-join, and channels deleted around the call (voice holds the call's channel; community asks).
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { FakeRoom, loadFakeLibrary } from '../test/fakeroom';
import { fakeFetch, flush } from '../test/fakes';
import { voiceEndpoints } from './api';

vi.mock('./medialib', () => ({ loadMediaLibrary: () => loadFakeLibrary() }));

const { apiClient } = await import('../core/api');
const { ApiError } = await import('../core/http');
const { restoreSessionOnStart, signOut } = await import('../core/auth');
const { handleServerEvent } = await import('../core/dispatcher');
const { slotEntries } = await import('../core/registry');
const { resetUiStore } = await import('../core/stores/ui');
const { resetUserStore, setUserStore } = await import('../core/stores/user');
const { navStore, onConversationChanged, resetNavStore, setNavStore } = await import('../community/nav');
const { createChannelFromForm, removeChannel } = await import('../community/channels');
const { communityEndpoints } = await import('../community/api');
const { answerConfirm, confirmStore } = await import('../community/confirm');
const { roomController } = await import('./room');
const voice = await import('./voice');
const { SidebarVoiceRow, UserPanel, VoiceStageView } = await import('./views');

const URL = 'ws://127.0.0.1:7880';
const ME = { id: 'u1', username: 'sara', displayName: 'Sara', avatarColor: '#ff0000' };
const NEXT = { id: 'u2', username: 'omar', displayName: 'Omar', avatarColor: '#00ff00' };
const token = (channelId: string) => ({ livekitUrl: URL, token: channelId, canSpeak: true });

let frames: Array<{ type: string; payload: Record<string, unknown> }>;
const voiceFrames = () => frames.filter((f) => f.type === 'client.voice_state').map((f) => f.payload);
const lastVoiceFrame = () => voiceFrames()[voiceFrames().length - 1];
/** The channels of the rooms connected now (each room's token names its channel). */
const connectedRooms = () => FakeRoom.created.filter((r) => r.state === 'connected').map((r) => r.token);
const shownInMain = () => slotEntries('main').find((e) => !e.when || e.when())?.id;

function signIn(user: typeof ME): void {
  setUserStore('currentUser', { ...user } as never);
  setNavStore({
    activeServerId: 's1',
    activeTextChannelId: 't1',
    channels: [
      { id: 't1', serverId: 's1', name: 'general', kind: 'text', position: 0 },
      { id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice', position: 0 },
      { id: 'v2', serverId: 's1', name: 'games', kind: 'voice', position: 1 },
    ] as never,
  });
}

/** A token request that answers when the test says so. */
function heldToken(): { answer: () => void; refuse: (e: Error) => void } {
  const held = { answer: () => {}, refuse: (_e: Error) => {} };
  vi.mocked(voiceEndpoints.issueVoiceToken).mockImplementationOnce(
    (channelId) =>
      new Promise((resolve, reject) => {
        held.answer = () => resolve(token(channelId));
        held.refuse = reject;
      }),
  );
  return held;
}

// The page's one session restore at its first start: run before anyone signs in.
beforeAll(() => restoreSessionOnStart());

beforeEach(async () => {
  await roomController.disconnectRoom();
  roomController.resetAccountState();
  FakeRoom.reset();
  resetUiStore();
  resetUserStore();
  resetNavStore();
  voice.resetVoiceStore();
  signIn(ME);
  vi.stubGlobal('fetch', fakeFetch(() => ({ status: 200, body: { messages: [], hasMore: false } })).fetch);
  frames = [];
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation((f) => void frames.push(f as never));
  vi.spyOn(voiceEndpoints, 'issueVoiceToken').mockImplementation(async (channelId) => token(channelId));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

function Sidebar() {
  return (
    <>
      <SidebarVoiceRow chan={{ id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice' } as never} />
      <SidebarVoiceRow chan={{ id: 'v2', serverId: 's1', name: 'games', kind: 'voice' } as never} />
      <UserPanel />
      <VoiceStageView />
    </>
  );
}

const clickRow = (id: string) => fireEvent.click(screen.getByTestId(`voice-channel-button-${id}`));
const connectedRows = () => ['v1', 'v2'].filter((id) => screen.getByTestId(`voice-channel-${id}`).getAttribute('data-connected') === 'true');

describe('the service socket comes back mid-call', () => {
  it.each([
    ['in a call, muted', true, { channelId: 'v1', muted: true }],
    ['in a call', false, { channelId: 'v1', muted: false }],
    ['outside a call', null, null],
  ])('%s: the ready frame of the new socket hears the call again', async (_what, muted, expected) => {
    if (muted !== null) {
      await voice.joinVoiceChannel('v1');
      if (muted) await voice.toggleMicrophone();
    }
    // The old socket was ready before.
    handleServerEvent({ type: 'server.ready', payload: {} } as never);
    for (let i = 0; i < 10; i++) await flush();
    frames = [];
    // The service forgot the user's state with the old socket: its list has nobody. The call is
    // told again once the lists were read again.
    handleServerEvent({ type: 'server.ready', payload: { voiceStates: [] } } as never);
    for (let i = 0; i < 10; i++) await flush();
    expect(voiceFrames()).toEqual(expected ? [{ serverId: 's1', deafened: false, speaking: false, ...expected }] : []);
    if (expected) expect(connectedRooms()).toEqual(['v1']);
  });
});

describe('the room reconnects', () => {
  it.each([
    ['the media path', false],
    ['the signal only', true],
  ])('losing %s keeps the call shown as reconnecting, every frame names its channel, and the channel is named again once back', async (_what, signalOnly) => {
    render(() => <Sidebar />);
    await voice.joinVoiceChannel('v1');
    const room = FakeRoom.last();
    room.reconnect(signalOnly);
    await voice.refreshTelemetry();
    expect(voice.voiceStore.telemetry.connected).toBe(false);
    expect(screen.getByTestId('call-reconnecting')).toBeTruthy();
    expect(screen.getByTestId('voice-bar-reconnecting').textContent).toBe(voice.TEXT_RECONNECTING_LABEL);
    expect(connectedRows()).toEqual(['v1']);
    frames = [];
    await voice.toggleMicrophone();
    await voice.toggleDeafenState();
    expect(voiceFrames().map((f) => [f.channelId, f.muted, f.deafened])).toEqual([
      ['v1', true, false],
      ['v1', true, true],
    ]);
    frames = [];
    room.back();
    await vi.waitFor(() => expect(voiceFrames()).toEqual([{ serverId: 's1', channelId: 'v1', muted: true, deafened: true, speaking: false }]));
    expect(screen.queryByTestId('call-reconnecting')).toBeNull();
    expect(screen.getByTestId('voice-bar').textContent).toContain('متصل صوتياً');
  });
});

describe('moves the service refuses, and clicks during a move', () => {
  it('a refused move keeps the view on the call; deleting its channel then ends the call', async () => {
    render(() => <Sidebar />);
    await voice.joinVoiceChannel('v1');
    const room = FakeRoom.last();
    vi.mocked(voiceEndpoints.issueVoiceToken).mockRejectedValueOnce(new ApiError('الخدمة غير متاحة', 503, 'unavailable'));
    clickRow('v2');
    await vi.waitFor(() => expect(voice.voiceStore.connectingChannelId).toBeNull());
    expect([voice.voiceStore.stageChannelId, voice.voiceStore.callChannelId]).toEqual(['v1', 'v1']);
    expect(connectedRows()).toEqual(['v1']);
    expect(screen.getByTestId('stage-controls')).toBeTruthy();
    handleServerEvent({ type: 'server.channel_deleted', payload: { channelId: 'v1' } } as never);
    await vi.waitFor(() => expect(room.state).toBe('disconnected'));
    await flush();
    expect(room.localParticipant.pubs.get('microphone')?.track?.stopped).toBe(true);
    expect(lastVoiceFrame()).toMatchObject({ channelId: null });
    expect(screen.queryByTestId('voice-bar')).toBeNull();
    expect(voice.voiceStore.callChannelId).toBeNull();
  });

  it.each([
    ['while its token is asked for', 'token', 1],
    ['while its room connects', 'connect', 3],
  ])('a click back on the call’s row %s ends the call there', async (_when, phase, rooms) => {
    render(() => <Sidebar />);
    await voice.joinVoiceChannel('v1');
    const held = phase === 'token' ? heldToken() : null;
    if (phase === 'connect') FakeRoom.holdConnect = true;
    clickRow('v2');
    if (phase === 'connect') await vi.waitFor(() => expect(FakeRoom.created).toHaveLength(2));
    FakeRoom.holdConnect = false;
    clickRow('v1');
    held?.answer();
    await vi.waitFor(() => expect(connectedRooms()).toEqual(['v1']));
    await flush();
    expect(FakeRoom.created).toHaveLength(rooms);
    expect(connectedRows()).toEqual(['v1']);
    expect([voice.voiceStore.callChannelId, voice.voiceStore.stageChannelId, voice.voiceStore.connectingChannelId]).toEqual(['v1', 'v1', null]);
    await voice.toggleMicrophone();
    expect(lastVoiceFrame()).toMatchObject({ channelId: 'v1' });
  });

  it('a click during a join that hangs starts the new channel at once', async () => {
    render(() => <Sidebar />);
    FakeRoom.holdConnect = true;
    clickRow('v1');
    await vi.waitFor(() => expect(FakeRoom.last()?.pending).toBeTruthy());
    const hung = FakeRoom.last();
    FakeRoom.holdConnect = false;
    clickRow('v2');
    // No deadline passes: the hung room is left and the new one joined.
    await vi.waitFor(() => expect(connectedRooms()).toEqual(['v2']), { timeout: 1000 });
    expect(hung.disconnects).toBeGreaterThan(0);
    expect(connectedRows()).toEqual(['v2']);
  });

  it("signing out mid-join leaves the next account's join connecting", async () => {
    vi.stubGlobal('fetch', fakeFetch(() => ({ status: 204 })).fetch);
    apiClient.setSessionTokens('a', 'r', ME as never);
    // The first account's join is held where it cannot be called off: opening its microphone.
    FakeRoom.holdConnect = true;
    const join = voice.joinVoiceChannel('v1');
    await vi.waitFor(() => expect(FakeRoom.last()?.pending).toBeTruthy());
    let openMic!: () => void;
    FakeRoom.last().localParticipant.micGate = new Promise((r) => (openMic = r));
    FakeRoom.holdConnect = false;
    FakeRoom.last().pending!.resolve();
    await vi.waitFor(() => expect(FakeRoom.last().localParticipant.micCalls).toEqual([true]));
    await signOut();
    signIn(NEXT);
    const second = heldToken();
    const next = voice.joinVoiceChannel('v2');
    expect(voice.voiceStore.connectingChannelId).toBe('v2');
    openMic();
    await join;
    expect(voice.voiceStore.connectingChannelId).toBe('v2');
    second.answer();
    await next;
    expect(connectedRooms()).toEqual(['v2']);
    expect(voice.voiceStore.connectingChannelId).toBeNull();
  });
});

describe('channels deleted around the call', () => {
  async function inCallWithNewChannel(): Promise<void> {
    await voice.joinVoiceChannel('v1');
    vi.spyOn(communityEndpoints, 'createChannel').mockResolvedValue({ id: 'v3', serverId: 's1', name: 'new', kind: 'voice', position: 3 } as never);
    setNavStore({ newChannelName: 'new', newChannelKind: 'voice' });
    await createChannelFromForm();
    // The new channel is shown; the call stays where it is.
    expect([voice.voiceStore.stageChannelId, voice.voiceStore.callChannelId, navStore.activeChannelKind]).toEqual(['v3', 'v1', 'voice']);
  }

  async function deleteHere(channelId: string): Promise<void> {
    vi.spyOn(communityEndpoints, 'deleteChannel').mockResolvedValue(undefined as never);
    const removing = removeChannel(channelId);
    await vi.waitFor(() => expect(confirmStore.open).toBe(true));
    answerConfirm(true);
    await removing;
  }
  const deleteElsewhere = async (channelId: string) => {
    handleServerEvent({ type: 'server.channel_deleted', payload: { channelId } } as never);
    for (let i = 0; i < 5; i++) await flush();
  };

  it.each([
    ['deleting the call’s channel here', () => deleteHere('v1'), [], null, 'v3'],
    ['the call’s channel deleted by someone else', () => deleteElsewhere('v1'), [], null, 'v3'],
    ['deleting the shown channel here', () => deleteHere('v3'), ['v1'], 'v1', 'v1'],
    ['the shown channel deleted by someone else', () => deleteElsewhere('v3'), ['v1'], 'v1', 'v1'],
  ])('in a call in one channel with another shown, %s', async (_what, remove, rooms, call, stage) => {
    await inCallWithNewChannel();
    await remove();
    await vi.waitFor(() => expect(connectedRooms()).toEqual(rooms));
    expect([voice.voiceStore.callChannelId, voice.voiceStore.stageChannelId]).toEqual([call, stage]);
    if (!call) expect(lastVoiceFrame()).toMatchObject({ channelId: null });
  });

  it('a delete the service refuses keeps the call and puts the channel back', async () => {
    await voice.joinVoiceChannel('v1');
    vi.spyOn(communityEndpoints, 'deleteChannel').mockRejectedValue(new ApiError('ممنوع', 403, 'forbidden'));
    const removing = removeChannel('v1');
    await vi.waitFor(() => expect(confirmStore.open).toBe(true));
    answerConfirm(true);
    await removing;
    expect(connectedRooms()).toEqual(['v1']);
    expect(navStore.channels.some((c) => c.id === 'v1')).toBe(true);
  });

  it.each([
    ['deleted here', 'here'],
    ['deleted by someone else', 'elsewhere'],
  ])('the last text channel %s takes its conversation off the screen', async (_what, where) => {
    const cleared = vi.fn();
    const undo = onConversationChanged(cleared);
    try {
      expect(shownInMain()).toBe('chat-view');
      if (where === 'here') await deleteHere('t1');
      else await deleteElsewhere('t1');
      expect(navStore.activeTextChannelId).toBeNull();
      expect(cleared).toHaveBeenCalled();
      expect(shownInMain()).toBe('community-no-conversation');
    } finally {
      undo();
    }
  });
});
