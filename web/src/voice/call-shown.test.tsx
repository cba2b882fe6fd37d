// The call shown as it is, on the fake room: the stage when the watched share ends, watch-together
// while the room reconnects, the overlays while it reconnects, the call taken by another window of
// the same account, and a refused share told where it happened.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { FakeRoom, FakeTrack, loadFakeLibrary, SRC } from '../test/fakeroom';
import { fakeFetch, flush } from '../test/fakes';
import { voiceEndpoints } from './api';

vi.mock('./medialib', () => ({ loadMediaLibrary: () => loadFakeLibrary() }));

const { apiClient } = await import('../core/api');
const { restoreSessionOnStart } = await import('../core/auth');
const { resetUiStore, setUiStore, uiStore } = await import('../core/stores/ui');
const { Slot } = await import('../core/registry');
const { default: UserSettingsModal } = await import('../core/views/user-settings-modal');
const { resetUserStore, setUserStore } = await import('../core/stores/user');
const { resetNavStore, setNavStore } = await import('../community/nav');
const { roomController } = await import('./room');
const voice = await import('./voice');
const share = await import('./share');
const { applyCinemaState, syncCinema } = await import('./cinema');
const { SidebarVoiceRow, UserPanel, VoiceStageView } = await import('./views');
const { handleServerEvent } = await import('../core/dispatcher');
const { voiceParticipants } = await import('./participants');
const { InAppOverlay } = await import('./views/in-app-overlay');
const { OverlayWindowView } = await import('./views/overlay-window');
const { buildOverlayState, closeOverlayChannel, OVERLAY_CHANNEL } = await import('./overlay');

const URL = 'ws://127.0.0.1:7880';
const ME = { id: 'u1', username: 'sara', displayName: 'Sara', avatarColor: '#ff0000' };
const FILM = 'https://cdn.example.com/call.mp4';
const OTHER = 'https://cdn.example.com/other.mp4';

let frames: Array<{ type: string; payload: Record<string, unknown> }>;

beforeAll(() => restoreSessionOnStart());

beforeEach(async () => {
  await roomController.disconnectRoom();
  roomController.resetAccountState();
  FakeRoom.reset();
  resetUiStore();
  resetUserStore();
  resetNavStore();
  voice.resetVoiceStore();
  share.resetStageChoices();
  setUserStore('currentUser', { ...ME } as never);
  setNavStore({
    activeServerId: 's1',
    activeTextChannelId: 't1',
    channels: [
      { id: 't1', serverId: 's1', name: 'general', kind: 'text', position: 0 },
      { id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice', position: 0 },
      { id: 'v2', serverId: 's1', name: 'games', kind: 'voice', position: 1 },
    ] as never,
  });
  vi.stubGlobal('fetch', fakeFetch(() => ({ status: 200, body: { messages: [], hasMore: false } })).fetch);
  frames = [];
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation((f) => void frames.push(f as never));
  vi.spyOn(voiceEndpoints, 'issueVoiceToken').mockImplementation(async (channelId) => ({ livekitUrl: URL, token: channelId, canSpeak: true }));
});
afterEach(() => {
  cleanup();
  closeOverlayChannel();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

/** The room's news reaches the store (the one-second tick does it in the app). */
async function settle(): Promise<void> {
  await voice.refreshTelemetry();
  await flush();
}

describe('the stage when the watched share ends', () => {
  it.each([
    ['the first share, watched by itself', null, 'ali', 'omar'],
    ['a share chosen with its button', 'omar', 'omar', 'ali'],
  ])('%s ends while another goes on: the other is shown at once', async (_what, chosen, ending, next) => {
    render(() => <VoiceStageView />);
    await voice.joinVoiceChannel('v1');
    const room = FakeRoom.last();
    const tracks = { ali: new FakeTrack('video', SRC.screenShare), omar: new FakeTrack('video', SRC.screenShare) };
    const people = { ali: room.addRemote('ali', 'Ali', [tracks.ali]), omar: room.addRemote('omar', 'Omar', [tracks.omar]) };
    await settle();
    if (chosen) {
      share.watchStream(chosen);
      await vi.waitFor(() => expect(tracks.omar.attached.size).toBe(1));
    }
    const video = screen.getByTestId('stage-video') as HTMLVideoElement;
    expect(voice.voiceStore.watchedStreamIdentity).toBe(ending);
    expect(tracks[ending as 'ali'].attached.has(video)).toBe(true);

    room.unsubscribe(people[ending as 'ali'], SRC.screenShare);
    await settle();
    expect(voice.voiceStore.watchedStreamIdentity).toBe(next);
    expect(screen.getByTestId('stage-video')).toBe(video);
    expect(tracks[next as 'ali'].attached.has(video)).toBe(true);
    expect(tracks[ending as 'ali'].attached.has(video)).toBe(false);
  });
});

describe('watch-together while the room reconnects', () => {
  it.each([
    ['the call', 'v1', FILM],
    ['the voice channel the stage shows', 'v2', ''],
  ])("a state for %s is applied as in the call, and a control press stays the call's", async (_what, channelId, shown) => {
    await voice.joinVoiceChannel('v1');
    voice.showVoiceStage('v2');
    FakeRoom.last().reconnect();
    await settle();
    expect(voice.voiceStore.telemetry.connected).toBe(false);
    applyCinemaState({ channelId, videoUrl: channelId === 'v1' ? FILM : OTHER, isPlaying: true });
    expect(voice.voiceStore.cinemaVideoUrl).toBe(shown);
    // The stage stays where the user put it.
    expect(voice.voiceStore.stageChannelId).toBe('v2');
    syncCinema(voice.voiceStore.cinemaVideoUrl, 3, false, 0);
    expect(frames.filter((f) => f.type === 'client.sync_cinema').map((f) => [f.payload.channelId, f.payload.videoUrl])).toEqual([['v1', shown]]);
  });
});

describe('the overlays while the room reconnects', () => {
  /** The overlay window, fed what the main window publishes now. */
  async function overlayWindow(): Promise<() => void> {
    const main = new BroadcastChannel(OVERLAY_CHANNEL);
    main.onmessage = (e) => {
      if (e.data?.type === 'request-state') main.postMessage({ type: 'state-update', payload: buildOverlayState() });
    };
    const view = render(() => <OverlayWindowView />);
    await new Promise((r) => setTimeout(r, 30));
    return () => {
      view.unmount();
      main.close();
    };
  }
  const dot = () => screen.getByTestId('overlay-dot').className;

  it.each([
    ['the media path', false],
    ['the signal only', true],
  ])('losing %s: both overlays show the call reconnecting, and their mute still acts on the call', async (_what, signalOnly) => {
    render(() => <InAppOverlay />);
    await voice.joinVoiceChannel('v1');
    const room = FakeRoom.last();
    room.reconnect(signalOnly);
    await settle();
    expect(voice.voiceStore.telemetry.connected).toBe(false);
    expect(screen.getByTestId('in-app-overlay').textContent).toContain(voice.TEXT_RECONNECTING_LABEL);
    expect(buildOverlayState()).toMatchObject({ channelName: 'lounge', connected: false, reconnecting: true, micEnabled: true });
    let closeWindow = await overlayWindow();
    expect(screen.getByTestId('overlay-body').textContent).toBe(voice.TEXT_RECONNECTING_LABEL);
    expect(dot()).toContain('bg-gold');
    closeWindow();

    // The mute acts on the call and tells the service so, naming the call's channel.
    frames = [];
    fireEvent.click(screen.getByTestId('overlay-mic'));
    await vi.waitFor(() => expect(frames.filter((f) => f.type === 'client.voice_state').map((f) => f.payload.channelId)).toEqual(['v1']));
    expect(room.localParticipant.isMicrophoneEnabled).toBe(false);
    expect(screen.getByTestId('overlay-mic').title).toBe('تفعيل المايك');

    room.back();
    await settle();
    expect(screen.getByTestId('in-app-overlay').textContent).not.toContain(voice.TEXT_RECONNECTING_LABEL);
    expect(screen.getByTestId(`overlay-row-${room.localParticipant.identity}`)).toBeTruthy();
    closeWindow = await overlayWindow();
    expect(screen.getByTestId('overlay-body').textContent).not.toContain(voice.TEXT_RECONNECTING_LABEL);
    expect(dot()).toContain('bg-ok');
    closeWindow();
  });

  it('after the call the overlays say there is none', async () => {
    render(() => <InAppOverlay />);
    await voice.joinVoiceChannel('v1');
    FakeRoom.last().reconnect();
    await settle();
    await voice.leaveVoiceChannel();
    expect(screen.queryByTestId('in-app-overlay')).toBeNull();
    expect(buildOverlayState()).toMatchObject({ connected: false, reconnecting: false });
    const closeWindow = await overlayWindow();
    expect(screen.getByTestId('overlay-body').textContent).toBe('غير متصل بقناة صوتية');
    expect(dot()).toContain('bg-danger');
    closeWindow();
  });
});

describe('the call taken by another window or device of the same account', () => {
  const voiceFrames = () => frames.filter((f) => f.type === 'client.voice_state').map((f) => f.payload);

  it('names the reason, leaves the service listing the call, and joins again only when asked', async () => {
    render(() => (
      <>
        <SidebarVoiceRow chan={{ id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice' } as never} />
        <UserPanel />
        <VoiceStageView />
      </>
    ));
    await voice.joinVoiceChannel('v1');
    const room = FakeRoom.last();
    room.addRemote('omar', 'Omar');
    await settle();
    frames = [];
    // The media server puts this window out: the same identity joined from elsewhere.
    room.end(2);
    await flush();
    expect(screen.getByTestId('call-notice').textContent).toContain(voice.TEXT_CALL_ELSEWHERE);
    expect(screen.getByTestId('call-retry').textContent).toBe(voice.TEXT_JOIN_HERE);
    expect(screen.getByTestId('voice-channel-v1').getAttribute('data-connected')).toBe('false');
    // The call goes on elsewhere: the service still lists this user in it, and hears nothing from here.
    expect(voiceFrames()).toEqual([]);
    expect(voiceParticipants.byChannel.v1?.map((p) => p.userId)).toContain(room.localParticipant.identity);

    // Neither time nor a new service socket joins again by itself.
    vi.useFakeTimers();
    await vi.advanceTimersByTimeAsync(30_000);
    vi.useRealTimers();
    handleServerEvent({ type: 'server.ready', payload: { voiceStates: [{ userId: ME.id, channelId: 'v1', username: 'sara' }] } } as never);
    await flush();
    expect(FakeRoom.created).toEqual([room]);
    expect(voiceFrames()).toEqual([]);

    // Asked, it joins here.
    fireEvent.click(screen.getByTestId('call-retry'));
    await vi.waitFor(() => expect(screen.getByTestId('voice-channel-v1').getAttribute('data-connected')).toBe('true'));
    expect(FakeRoom.created).toHaveLength(2);
    expect(voiceFrames().pop()).toMatchObject({ channelId: 'v1' });
    expect(screen.queryByTestId('call-notice')).toBeNull();
  });
});

describe('a refused share', () => {
  const REFUSED_HERE = 'رُفضت مشاركة الشاشة (Permission denied)';
  it.each([
    ['the shell asked and the user said no', 'screen:0', REFUSED_HERE],
    ["the engine's own capture was refused", null, 'Permission denied'],
  ])('%s: it is told on the stage and under the chat, never in the settings', async (_what, source, text) => {
    await voice.joinVoiceChannel('v1');
    if (source) {
      vi.spyOn(share.nativeCapture, 'available').mockReturnValue(true);
      vi.spyOn(share.nativeCapture, 'start').mockRejectedValue(new Error(REFUSED_HERE));
    } else {
      FakeRoom.last().localParticipant.shareError = new Error(text);
    }
    voice.setVoiceStore('selectedSourceId', source);
    render(() => (
      <>
        <VoiceStageView />
        <Slot name="chatStatus" />
      </>
    ));
    await share.startScreenSharing();
    await vi.waitFor(() => expect(screen.getAllByTestId('voice-notice').map((n) => n.querySelector('span')?.textContent)).toEqual([text, text]));
    expect(uiStore.errorMessage).toBe('');
    setUiStore({ showUserSettingsModal: true, settingsTab: 'audio' });
    render(() => <UserSettingsModal />);
    expect(screen.queryByTestId('settings-error')).toBeNull();
    // Closed, it stays closed; the next call starts without it.
    fireEvent.click(screen.getAllByTestId('voice-notice')[0].querySelector('button')!);
    expect(screen.queryByTestId('voice-notice')).toBeNull();
    await share.startScreenSharing();
    await vi.waitFor(() => expect(screen.getAllByTestId('voice-notice')).toHaveLength(2));
    await voice.leaveVoiceChannel();
    expect(voice.voiceStore.stageNotice).toBeNull();
  });
});
