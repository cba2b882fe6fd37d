// A call as the user goes through it on the fake room: moving between channels, a room that drops,
// a join that fails, the next account on the same page, watch-together of another channel, devices
// and push-to-talk.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { FakeRoom, FakeTrack, loadFakeLibrary, SRC } from '../test/fakeroom';
import { fakeFetch, flush } from '../test/fakes';
import { voiceEndpoints } from './api';

vi.mock('./medialib', () => ({ loadMediaLibrary: () => loadFakeLibrary() }));

const { apiClient } = await import('../core/api');
const { restoreSessionOnStart, signOut } = await import('../core/auth');
const { startApp } = await import('../core/startup');
const { resetUiStore, uiStore } = await import('../core/stores/ui');
const { notificationStore, resetNotificationStore } = await import('../core/stores/notifications');
const { resetUserStore, setUserStore } = await import('../core/stores/user');
const { navStore, resetNavStore, setNavStore } = await import('../community/nav');
const { CONNECT_DEADLINE_MS, roomController, TEXT_CONNECT_TIMEOUT, TEXT_INPUT_SWITCH_FAILED, TEXT_OUTPUT_SWITCH_FAILED } = await import('./room');
const voice = await import('./voice');
const audioDevices = await import('./devices');
/** What the stage tells of the call's last action (a failure there never goes to the settings). */
const stageNotice = () => voice.voiceStore.stageNotice?.text ?? '';
const { applyCinemaState, syncCinema } = await import('./cinema');
const { voiceParticipants } = await import('./participants');
const { SidebarVoiceRow, UserPanel, VoiceStageView } = await import('./views');
const { TEXT_RETRY } = await import('./views/call-notice');
const { handleVoiceKeyDown, handleVoiceKeyUp } = await import('./install');

const URL = 'ws://127.0.0.1:7880';
const ME = { id: 'u1', username: 'sara', displayName: 'Sara', avatarColor: '#ff0000' };
const NEXT = { id: 'u2', username: 'omar', displayName: 'Omar', avatarColor: '#00ff00' };
const LINK = 'https://cdn.example.com/film.mp4';

let frames: Array<{ type: string; payload: Record<string, unknown> }>;
const voiceFrames = () => frames.filter((f) => f.type === 'client.voice_state').map((f) => f.payload);
const lastVoiceFrame = () => voiceFrames()[voiceFrames().length - 1];
/** The channels of the rooms that are connected now (each room's token names its channel). */
const connectedRooms = () => FakeRoom.created.filter((r) => r.state === 'connected').map((r) => r.token);

function signIn(user: typeof ME): void {
  setUserStore('currentUser', { ...user } as never);
  setNavStore({
    activeServerId: 's1',
    channels: [
      { id: 't1', serverId: 's1', name: 'general', kind: 'text', position: 0 },
      { id: 't2', serverId: 's1', name: 'memes', kind: 'text', position: 1 },
      { id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice', position: 0 },
      { id: 'v2', serverId: 's1', name: 'games', kind: 'voice', position: 1 },
    ] as never,
  });
}

// The page restores a session once, at its first start: run it before anyone is signed in, or the
// first test that starts the app sees the signed-in user without tokens signed out mid-call.
beforeAll(() => restoreSessionOnStart());

beforeEach(async () => {
  await roomController.disconnectRoom();
  roomController.resetAccountState();
  FakeRoom.reset();
  resetUiStore();
  resetNotificationStore();
  resetUserStore();
  resetNavStore();
  voice.resetVoiceStore();
  signIn(ME);
  // Leaving opens a text channel, whose messages are asked for.
  vi.stubGlobal('fetch', fakeFetch(() => ({ status: 200, body: { messages: [], hasMore: false } })).fetch);
  frames = [];
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation((f) => void frames.push(f as never));
  // Each token names its channel, so a room tells which channel it was joined for.
  vi.spyOn(voiceEndpoints, 'issueVoiceToken').mockImplementation(async (channelId) => ({ livekitUrl: URL, token: channelId, canSpeak: true }));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

function Sidebar() {
  return (
    <>
      <SidebarVoiceRow chan={{ id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice' } as never} />
      <SidebarVoiceRow chan={{ id: 'v2', serverId: 's1', name: 'games', kind: 'voice' } as never} />
      <UserPanel />
    </>
  );
}

const clickRow = (id: string) => fireEvent.click(screen.getByTestId(`voice-channel-button-${id}`));
const connectedRows = () => ['v1', 'v2'].filter((id) => screen.getByTestId(`voice-channel-${id}`).getAttribute('data-connected') === 'true');

describe('moving the call to another voice channel', () => {
  it.each([
    ['in a call', false],
    ['while the first join is still connecting', true],
  ])("clicking another channel's row %s moves the call there", async (_when, midJoin) => {
    render(() => <Sidebar />);
    FakeRoom.holdConnect = midJoin;
    clickRow('v1');
    if (midJoin) await vi.waitFor(() => expect(FakeRoom.last()?.pending).toBeTruthy());
    else await vi.waitFor(() => expect(connectedRows()).toEqual(['v1']));
    clickRow('v2');
    if (midJoin) {
      FakeRoom.holdConnect = false;
      FakeRoom.last().pending!.resolve();
    }
    await vi.waitFor(() => expect(connectedRows()).toEqual(['v2']));
    await flush();
    expect(connectedRooms()).toEqual(['v2']);
    expect(voice.voiceStore.callChannelId).toBe('v2');
    expect(lastVoiceFrame()).toMatchObject({ channelId: 'v2' });
    expect(screen.getByTestId('voice-bar').textContent).toContain('games');
    // The next frame of the call names the channel it is in.
    await voice.toggleMicrophone();
    expect(lastVoiceFrame()).toMatchObject({ channelId: 'v2', muted: true });
  });

  it.each([
    ['while its token is asked for', 'token', ['v1'], 'lounge', 'v1'],
    ['while its room connects', 'connect', [], null, null],
  ])('nothing shows the new channel as joined %s', async (_when, phase, rows, bar, frameChannel) => {
    render(() => (
      <>
        <Sidebar />
        <VoiceStageView />
      </>
    ));
    await voice.joinVoiceChannel('v1');
    let giveToken!: () => void;
    if (phase === 'token') {
      vi.mocked(voiceEndpoints.issueVoiceToken).mockImplementationOnce(
        (channelId) => new Promise((r) => (giveToken = () => r({ livekitUrl: URL, token: channelId, canSpeak: true }))),
      );
    } else FakeRoom.holdConnect = true;
    clickRow('v2');
    if (phase === 'connect') await vi.waitFor(() => expect(FakeRoom.created).toHaveLength(2));
    await voice.refreshTelemetry();
    expect(connectedRows()).toEqual(rows);
    expect(screen.queryByTestId('voice-bar')?.textContent ?? null).toEqual(bar === null ? null : expect.stringContaining(bar));
    // The stage shows the chosen channel, not yet joined.
    expect(screen.queryByTestId('stage-controls')).toBeNull();
    await voice.toggleMicrophone();
    expect(lastVoiceFrame()).toMatchObject({ channelId: frameChannel });
    if (phase === 'token') giveToken();
    else FakeRoom.last().pending!.resolve();
    await vi.waitFor(() => expect(connectedRows()).toEqual(['v2']));
    expect(screen.getByTestId('stage-controls')).toBeTruthy();
  });

  it('the last of several channels asked for during a join wins; one room at a time', async () => {
    FakeRoom.holdConnect = true;
    const first = voice.joinVoiceChannel('v1');
    const second = voice.joinVoiceChannel('v2');
    const back = voice.joinVoiceChannel('v1');
    expect(voice.joinVoiceChannel('v1')).toBe(back);
    await vi.waitFor(() => expect(FakeRoom.last()?.pending).toBeTruthy());
    FakeRoom.holdConnect = false;
    FakeRoom.last().pending!.resolve();
    await Promise.all([first, second, back]);
    expect(connectedRooms()).toEqual(['v1']);
    expect(FakeRoom.created).toHaveLength(1);
  });

  it('leaving during a join calls off the channel asked for next', async () => {
    FakeRoom.holdConnect = true;
    const first = voice.joinVoiceChannel('v1');
    const next = voice.joinVoiceChannel('v2');
    await vi.waitFor(() => expect(FakeRoom.last()?.pending).toBeTruthy());
    await voice.leaveVoiceChannel();
    FakeRoom.last().pending!.resolve();
    await Promise.all([first, next]);
    expect(connectedRooms()).toEqual([]);
    expect(FakeRoom.created).toHaveLength(1);
  });

  it('a watch-together change during a call goes to the channel of the call', async () => {
    await voice.joinVoiceChannel('v1');
    voice.setVoiceStore('stageChannelId', 'v2'); // another channel chosen, its join not started
    syncCinema(LINK, 0, true, 0);
    expect(frames.filter((f) => f.type === 'client.sync_cinema').map((f) => f.payload.channelId)).toEqual(['v1']);
  });
});

describe('a call that drops', () => {
  it.each([
    ['the library gives up reconnecting', 0, voice.TEXT_CALL_DROPPED, true],
    ['the server removes the user', 4, voice.TEXT_CALL_REMOVED, false],
  ])('%s: the service hears the user left, and the user is told', async (_what, reason, text, canRejoin) => {
    render(() => <Sidebar />);
    await voice.joinVoiceChannel('v2');
    voice.setVoiceStore('cinemaActive', true);
    const room = FakeRoom.last();
    room.state = 'disconnected';
    room.emit('disconnected', reason);
    await flush();
    expect(lastVoiceFrame()).toEqual({ serverId: 's1', channelId: null, muted: false, deafened: false, speaking: false });
    expect(Object.values(voiceParticipants.byChannel).flat()).toEqual([]);
    expect(connectedRows()).toEqual([]);
    expect(voice.voiceStore.cinemaActive).toBe(false);
    expect(screen.getByTestId('call-notice').textContent).toContain(text);
    expect(!!screen.queryByTestId('call-retry')).toBe(canRejoin);
    if (!canRejoin) return;
    // One click joins the same channel again.
    fireEvent.click(screen.getByTestId('call-retry'));
    await vi.waitFor(() => expect(connectedRows()).toEqual(['v2']));
    expect(connectedRooms()).toEqual(['v2']);
    expect(lastVoiceFrame()).toMatchObject({ channelId: 'v2' });
    expect(screen.queryByTestId('call-notice')).toBeNull();
  });

  it('leaving the call by itself tells the service nothing more and offers no rejoin', async () => {
    render(() => <Sidebar />);
    await voice.joinVoiceChannel('v1');
    await voice.leaveVoiceChannel();
    expect(voiceFrames().map((f) => f.channelId)).toEqual(['v1', null]);
    expect(screen.queryByTestId('call-notice')).toBeNull();
  });
});

describe('a join that fails', () => {
  it('gives up at its deadline with a message that says what failed, and offers a retry', async () => {
    render(() => <Sidebar />);
    vi.useFakeTimers();
    FakeRoom.holdConnect = true;
    const join = voice.joinVoiceChannel('v1');
    await vi.advanceTimersByTimeAsync(CONNECT_DEADLINE_MS);
    await join;
    vi.useRealTimers();
    expect(stageNotice()).toBe(TEXT_CONNECT_TIMEOUT);
    expect(FakeRoom.last().disconnects).toBe(1);
    expect(roomController.room).toBeNull();
    expect(lastVoiceFrame()).toMatchObject({ channelId: null });
    expect(screen.getByTestId('call-notice').textContent).toContain(TEXT_CONNECT_TIMEOUT);
    FakeRoom.holdConnect = false;
    fireEvent.click(screen.getByText(TEXT_RETRY));
    await vi.waitFor(() => expect(connectedRows()).toEqual(['v1']));
    expect(stageNotice()).toBe('');
  });

  it('refused before the old room is left keeps the call where it was, for the user and the service', async () => {
    render(() => <Sidebar />);
    await voice.joinVoiceChannel('v1');
    const sent = voiceFrames().length;
    const listed = () => [voiceParticipants.byChannel.v1?.map((p) => p.userId), voiceParticipants.byChannel.v2?.length ?? 0];
    const before = listed();
    vi.mocked(voiceEndpoints.issueVoiceToken).mockResolvedValueOnce({ livekitUrl: 'ws://media.example.com', token: 'v2', canSpeak: true });
    await voice.joinVoiceChannel('v2');
    await voice.refreshTelemetry();
    expect(stageNotice()).not.toBe('');
    expect(connectedRooms()).toEqual(['v1']);
    expect(voice.voiceStore.callChannelId).toBe('v1');
    expect(connectedRows()).toEqual(['v1']);
    expect(voiceFrames().slice(sent)).toEqual([]);
    expect(listed()).toEqual(before);
  });
});

describe('the next account on the same page', () => {
  // What one account sets during a call, and what the next account's first call must not inherit.
  const rows: Array<[string, () => Promise<void> | void, () => void]> = [
    [
      'a user muted at 0%',
      () => roomController.setParticipantVolume('ali', 0),
      () => {
        expect(roomController.getParticipantVolume('ali')).toBe(100);
        const el = [...roomController.remoteAudioElements.values()].find((e) => e.identity === 'ali')!.element;
        expect([el.muted, el.volume]).toEqual([false, 1]);
      },
    ],
    [
      'deafen',
      () => voice.toggleDeafenState(),
      () => {
        expect([roomController.isDeafened(), voice.voiceStore.telemetry.deafened]).toEqual([false, false]);
        const el = [...roomController.remoteAudioElements.values()].find((e) => e.identity === 'ali')!.element;
        expect(el.muted).toBe(false);
      },
    ],
    [
      'the microphone memory of a deafen',
      async () => {
        await voice.toggleMicrophone(); // off
        await voice.toggleDeafenState(); // remembers "off"
      },
      () => expect(roomController.micStateBeforeDeafen).toBe(true),
    ],
    [
      'the chosen devices',
      async () => {
        await audioDevices.applyInputDevice('mic-2');
        await audioDevices.applyOutputDevice('spk-2');
      },
      () => {
        expect([voice.voiceStore.selectedInputId, voice.voiceStore.selectedOutputId]).toEqual(['default', 'default']);
        expect(FakeRoom.last().options.audioCaptureDefaults).not.toHaveProperty('deviceId');
      },
    ],
    [
      'a watch-together video',
      () => applyCinemaState({ channelId: 'v1', videoUrl: LINK, isPlaying: true, hostName: 'Ali' }),
      () => {
        expect([voice.voiceStore.cinemaActive, voice.voiceStore.cinemaVideoUrl, voice.voiceStore.cinemaHostName]).toEqual([false, '', '']);
        syncCinema(voice.voiceStore.cinemaVideoUrl, 0, true, 0);
        expect(frames.filter((f) => f.type === 'client.sync_cinema').map((f) => f.payload.videoUrl)).toEqual(['']);
      },
    ],
  ];

  it.each(rows)('%s does not carry over to the next account', async (_what, set, check) => {
    vi.stubGlobal('fetch', fakeFetch(() => ({ status: 204 })).fetch);
    apiClient.setSessionTokens('a', 'r', ME as never);
    await voice.joinVoiceChannel('v1');
    FakeRoom.last().addRemote('ali', 'Ali', [new FakeTrack('audio', SRC.microphone)]);
    await set();
    await signOut();
    signIn(NEXT);
    frames = [];
    // Listening only: a microphone that opens would end a deafen by itself.
    vi.mocked(voiceEndpoints.issueVoiceToken).mockResolvedValue({ livekitUrl: URL, token: 'v1', canSpeak: false });
    await voice.joinVoiceChannel('v1');
    FakeRoom.last().addRemote('ali', 'Ali', [new FakeTrack('audio', SRC.microphone)]);
    await voice.refreshTelemetry();
    check();
  });
});

describe('watch-together of another channel', () => {
  it.each([
    ['the channel of the call', 'v1', true],
    ['another channel', 'v2', false],
    ['no channel', undefined, true],
  ])('a state naming %s during a call is applied: %s', async (_what, channelId, applied) => {
    await voice.joinVoiceChannel('v1');
    applyCinemaState({ channelId, videoUrl: LINK, isPlaying: true });
    expect(voice.voiceStore.cinemaVideoUrl).toBe(applied ? LINK : '');
    // A control press afterwards stays in the call's channel with what the call shows.
    syncCinema(voice.voiceStore.cinemaVideoUrl, 5, false, 0);
    expect(frames.filter((f) => f.type === 'client.sync_cinema').map((f) => [f.payload.channelId, f.payload.videoUrl])).toEqual([['v1', applied ? LINK : '']]);
  });
});

describe('audio devices', () => {
  const INPUTS = [
    { deviceId: 'default', label: 'Default - Built-in', kind: 'audioinput' as const },
    { deviceId: 'mic-2', label: 'USB headset', kind: 'audioinput' as const },
  ];

  const OUTPUTS = [
    { deviceId: 'default', label: 'Default out', kind: 'audiooutput' as const },
    { deviceId: 'spk-2', label: 'HDMI', kind: 'audiooutput' as const },
  ];

  type Player = HTMLMediaElement & { sinkId?: string; refuses?: string };
  /** Every output asked for, by any element. */
  let moves: string[] = [];
  /** The engine's output choice on every media element; an element refuses the device named in its `refuses`. */
  function sinks(): () => void {
    const proto = HTMLMediaElement.prototype;
    moves = [];
    Object.defineProperty(proto, 'sinkId', { configurable: true, writable: true, value: '' });
    Object.defineProperty(proto, 'setSinkId', {
      configurable: true,
      value(this: Player, id: string) {
        moves.push(id);
        if (this.refuses === id) return Promise.reject(new DOMException('Requested device not found', 'NotFoundError'));
        this.sinkId = id;
        return Promise.resolve();
      },
    });
    return () => {
      Reflect.deleteProperty(proto, 'sinkId');
      Reflect.deleteProperty(proto, 'setSinkId');
    };
  }
  const players = () => [...roomController.remoteAudioElements.values()].map((e) => e.element as Player);
  const onDefault = () => players().every((p) => p.sinkId === '' || p.sinkId === 'default');

  /** The room's switch of one kind of device answers `answer` for any device but the default. */
  function refuseSwitch(room: FakeRoom, kind: string, answer: () => Promise<boolean>): void {
    const own = room.switchActiveDevice.bind(room);
    vi.spyOn(room, 'switchActiveDevice').mockImplementation(async (k: string, id: string) => (k === kind && id !== 'default' ? answer() : own(k, id)));
  }

  // One rule for a microphone and a speaker that cannot be chosen: the one in use stays chosen and
  // live, whatever moved goes back, the settings say which one is in use, and the next call uses it.
  it.each([
    [
      'the engine refuses the microphone',
      'audioinput',
      (room: FakeRoom) => refuseSwitch(room, 'audioinput', () => Promise.reject(new Error('NotReadableError'))),
    ],
    ['the library reports the microphone switch failed', 'audioinput', (room: FakeRoom) => refuseSwitch(room, 'audioinput', () => Promise.resolve(false))],
    [
      'the library cannot route the call to the speaker',
      'audiooutput',
      (room: FakeRoom) => refuseSwitch(room, 'audiooutput', () => Promise.reject(new Error('NotFoundError'))),
    ],
    // The first player moves, the second cannot: the first goes back.
    ["the engine cannot play one of the call's tracks on the speaker", 'audiooutput', () => void (players()[1].refuses = 'spk-2')],
  ] as const)('when %s, the device in use stays chosen and live, and the user is told', async (_what, kind, refuse) => {
    const undoSinks = sinks();
    try {
      await voice.joinVoiceChannel('v1');
      voice.setVoiceStore({ audioInputs: INPUTS, audioOutputs: OUTPUTS });
      const room = FakeRoom.last();
      room.addRemote('ali', 'Ali', [new FakeTrack('audio', SRC.microphone)]);
      room.addRemote('huda', 'Huda', [new FakeTrack('audio', SRC.microphone)]);
      refuse(room);
      if (kind === 'audioinput') await audioDevices.applyInputDevice('mic-2');
      else await audioDevices.applyOutputDevice('spk-2');
      expect(voice.voiceStore[kind === 'audioinput' ? 'selectedInputId' : 'selectedOutputId']).toBe('default');
      expect(roomController.activeDeviceId(kind)).toBe('default');
      expect(uiStore.errorMessage).toBe(
        kind === 'audioinput'
          ? `${TEXT_INPUT_SWITCH_FAILED} ${audioDevices.textInputStillLive('Default - Built-in')}`
          : `${TEXT_OUTPUT_SWITCH_FAILED} ${audioDevices.textOutputStillLive('Default out')}`,
      );
      // The library is told to go back too: it would open the refused device next.
      expect(room.switched.filter(([k]) => k === kind).pop()).toEqual([kind, 'default']);
      expect(onDefault()).toBe(true);
      if (kind === 'audiooutput' && moves.includes('spk-2')) expect(moves[moves.length - 1]).toBe('default');
      // The next call opens the device that worked.
      await voice.leaveVoiceChannel();
      await voice.joinVoiceChannel('v1');
      FakeRoom.last().addRemote('ali', 'Ali', [new FakeTrack('audio', SRC.microphone)]);
      expect(FakeRoom.last().options.audioCaptureDefaults).not.toHaveProperty('deviceId');
      expect(onDefault()).toBe(true);
    } finally {
      undoSinks();
    }
  });

  function mediaDevices(list: Array<{ deviceId: string; kind: string; label: string }>) {
    const target = new EventTarget() as EventTarget & { enumerateDevices: () => Promise<unknown[]> };
    target.enumerateDevices = async () => list.map((d) => ({ ...d, groupId: '' }));
    Object.defineProperty(navigator, 'mediaDevices', { value: target, configurable: true });
    return target;
  }

  it.each([
    [
      'the chosen microphone is unplugged',
      'mic-2',
      'spk-2',
      [INPUTS[0], { deviceId: 'spk-2', label: 'HDMI', kind: 'audiooutput' }],
      ['default', 'spk-2'],
      audioDevices.textInputGone('Default - Built-in'),
    ],
    [
      'the chosen speaker is unplugged',
      'default',
      'spk-2',
      [...INPUTS, { deviceId: 'default', label: 'Default out', kind: 'audiooutput' }],
      ['default', 'default'],
      audioDevices.textOutputGone('Default out'),
    ],
    [
      'the last microphone is unplugged',
      'mic-2',
      'default',
      [{ deviceId: 'default', label: 'Default out', kind: 'audiooutput' }],
      ['default', 'default'],
      audioDevices.textInputGone(audioDevices.TEXT_DEFAULT_INPUT),
    ],
    ['another device is plugged in', 'mic-2', 'default', [...INPUTS, { deviceId: 'mic-3', label: 'Webcam mic', kind: 'audioinput' }], ['mic-2', 'default'], ''],
  ])('when %s, the lists follow and a device that went gives way to the default one', async (_what, input, output, now, chosen, notice) => {
    vi.stubGlobal('fetch', fakeFetch(() => 'network').fetch);
    const devices = mediaDevices([...INPUTS, { deviceId: 'spk-2', label: 'HDMI', kind: 'audiooutput' }]);
    const stop = startApp();
    try {
      await voice.joinVoiceChannel('v1');
      await audioDevices.applyInputDevice(input);
      await audioDevices.applyOutputDevice(output);
      const room = FakeRoom.last();
      room.switched = [];
      mediaDevices(now);
      devices.dispatchEvent(new Event('devicechange'));
      await vi.waitFor(() =>
        expect(voice.voiceStore.audioInputs.map((d) => d.deviceId)).toEqual(now.filter((d) => d.kind === 'audioinput').map((d) => d.deviceId)),
      );
      await flush();
      expect([voice.voiceStore.selectedInputId, voice.voiceStore.selectedOutputId]).toEqual(chosen);
      expect([roomController.activeInputDeviceId, roomController.activeOutputDeviceId]).toEqual(chosen);
      expect(notificationStore.toasts.map((t) => t.body)).toEqual(notice ? [notice] : []);
    } finally {
      stop();
      Reflect.deleteProperty(navigator, 'mediaDevices');
    }
  });
});

describe('push-to-talk', () => {
  const key = (type: 'keydown' | 'keyup', init: KeyboardEventInit = {}) => new KeyboardEvent(type, { code: 'KeyV', cancelable: true, ...init });

  async function inCallWithPtt(micOn: boolean) {
    await voice.joinVoiceChannel('v1');
    if (!micOn) await voice.toggleMicrophone();
    voice.setVoiceStore('pttEnabled', true);
    return FakeRoom.last().localParticipant;
  }

  it.each([
    ['released by letting go', false, () => handleVoiceKeyUp(key('keyup')), false],
    ['released when the window loses the focus', false, () => window.dispatchEvent(new Event('blur')), false],
    ['with the microphone already on, letting go keeps it on', true, () => handleVoiceKeyUp(key('keyup')), true],
  ])('holding V, %s', async (_what, micOn, release, after) => {
    vi.stubGlobal('fetch', fakeFetch(() => 'network').fetch);
    const stop = startApp();
    try {
      const lp = await inCallWithPtt(micOn);
      handleVoiceKeyDown(key('keydown'));
      await vi.waitFor(() => expect(lp.isMicrophoneEnabled).toBe(true));
      release();
      await flush();
      await flush();
      expect(voice.voiceStore.pttActive).toBe(false);
      expect(lp.isMicrophoneEnabled).toBe(after);
      expect(voice.voiceStore.telemetry.micEnabled).toBe(after);
    } finally {
      stop();
    }
  });

  it.each([
    ['Ctrl+V', { ctrlKey: true }],
    ['Alt+V', { altKey: true }],
    ['Meta+V', { metaKey: true }],
  ])('%s outside a text field does not open the microphone', async (_what, mods) => {
    const lp = await inCallWithPtt(false);
    const calls = lp.micCalls.length;
    handleVoiceKeyDown(key('keydown', mods));
    await flush();
    expect(voice.voiceStore.pttActive).toBe(false);
    expect(lp.micCalls.length).toBe(calls);
  });
});

describe('after the call', () => {
  it.each([
    ['the text channel the user was in', 't2', 't2'],
    ["the server's first text channel", null, 't1'],
  ])('leaving shows %s', async (_what, open, shown) => {
    setNavStore('activeTextChannelId', open);
    await voice.joinVoiceChannel('v1');
    expect(navStore.activeChannelKind).toBe('voice');
    await voice.leaveVoiceChannel();
    expect(navStore.activeChannelKind).toBe('text');
    expect(navStore.activeTextChannelId).toBe(shown);
  });
});
