import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { voiceEndpoints } from './api';
import { FakeRoom, FakeTrack, loadFakeLibrary, SRC } from '../test/fakeroom';
import { fakeFetch } from '../test/fakes';

vi.mock('./medialib', () => ({ loadMediaLibrary: () => loadFakeLibrary() }));

const { apiClient } = await import('../core/api');
const { resetUiStore } = await import('../core/stores/ui');
const { resetUserStore, setUserStore } = await import('../core/stores/user');
const { resetNavStore, setNavStore } = await import('../community/nav');
const { roomController, emptyTelemetry, TEXT_MEDIA_UNREACHABLE } = await import('./room');
const voice = await import('./voice');
const { voiceParticipants } = await import('./participants');
const share = await import('./share');
/** What the stage tells of the call's last action (a failure there never goes to the settings). */
const stageNotice = () => voice.voiceStore.stageNotice?.text ?? '';

const ME = { id: 'u1', username: 'sara', displayName: 'Sara', avatarColor: '#ff0000' };
const TOKEN = { livekitUrl: 'ws://127.0.0.1:7880', token: 't', canSpeak: true };

let frames: Array<{ type: string; payload: Record<string, unknown> }>;

function lastVoiceFrame() {
  const all = voiceFrames();
  return all[all.length - 1];
}

function voiceFrames() {
  return frames.filter((f) => f.type === 'client.voice_state').map((f) => f.payload);
}

beforeEach(async () => {
  await roomController.disconnectRoom();
  // Deafen, its microphone memory, volumes and devices as a new account finds them.
  roomController.resetAccountState();
  FakeRoom.reset();
  resetUiStore();
  resetUserStore();
  resetNavStore();
  voice.resetVoiceStore();
  share.resetStageChoices();
  setUserStore('currentUser', ME as never);
  setNavStore({
    activeServerId: 's1',
    channels: [
      { id: 't1', serverId: 's1', name: 'general', kind: 'text' },
      { id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice' },
      { id: 'v2', serverId: 's1', name: 'games', kind: 'voice' },
    ] as never,
  });
  // Leaving opens the server's first text channel, whose messages are asked for.
  vi.stubGlobal('fetch', fakeFetch(() => ({ status: 200, body: { messages: [], hasMore: false } })).fetch);
  frames = [];
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation((f) => void frames.push(f as never));
  vi.spyOn(voiceEndpoints, 'issueVoiceToken').mockResolvedValue(TOKEN);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('joining', () => {
  it('joins the first voice channel, publishes the microphone and reports the state', async () => {
    await voice.joinVoiceChannel();
    expect(voice.voiceStore.stageChannelId).toBe('v1');
    expect(voice.voiceStore.telemetry.connected).toBe(true);
    expect(voice.voiceStore.telemetry.micEnabled).toBe(true);
    expect(voiceFrames()).toEqual([{ serverId: 's1', channelId: 'v1', muted: false, deafened: false, speaking: false }]);
    expect(frames[frames.length - 1]).toEqual({ type: 'client.request_cinema_state', payload: { channelId: 'v1' } });
    expect(voiceParticipants.byChannel.v1.map((p) => p.userId)).toEqual(['me']);
    expect(voice.voiceStore.connectingChannelId).toBeNull();
  });

  it('a token without speaking rights joins muted', async () => {
    vi.mocked(voiceEndpoints.issueVoiceToken).mockResolvedValue({ ...TOKEN, canSpeak: false });
    await voice.joinVoiceChannel('v2');
    expect(voiceFrames()[0]).toMatchObject({ channelId: 'v2', muted: true });
  });

  it('without a signed-in user it fails with the text and touches nothing', async () => {
    setUserStore('currentUser', null);
    await voice.joinVoiceChannel('v1');
    expect(stageNotice()).toBe(voice.TEXT_JOIN_NEEDS_CHANNEL);
    expect(voice.voiceStore.stageChannelId).toBeNull();
    expect(voiceEndpoints.issueVoiceToken).not.toHaveBeenCalled();
  });

  it.each([
    ['the same channel', 'v1', ['v1']],
    ['another channel', 'v2', ['v1', 'v2']],
  ])('runs one join at a time, whichever entry point asks (%s)', async (_what, second, asked) => {
    let release!: (v: typeof TOKEN) => void;
    vi.mocked(voiceEndpoints.issueVoiceToken).mockReturnValueOnce(new Promise((r) => (release = r)));
    const row = voice.joinVoiceChannel('v1');
    const palette = voice.joinVoiceChannel(second);
    expect(palette === row).toBe(asked.length === 1);
    // Another channel calls off the first join at once; it never gets a room.
    expect(vi.mocked(voiceEndpoints.issueVoiceToken).mock.calls.map((c) => c[0])).toEqual(asked);
    release(TOKEN);
    await Promise.all([row, palette]);
    expect(FakeRoom.created).toHaveLength(1);
    expect(FakeRoom.created.filter((r) => r.state === 'connected').map((r) => r.token)).toEqual([TOKEN.token]);
    expect(voice.voiceStore.callChannelId).toBe(second);
    expect(voice.voiceStore.stageChannelId).toBe(second);
  });

  it.each([
    ['during the token request', 'token'],
    ['during the connect', 'connect'],
  ])('signing out %s leaves no room and no live microphone', async (_n, when) => {
    let release!: (v: typeof TOKEN) => void;
    if (when === 'token') vi.mocked(voiceEndpoints.issueVoiceToken).mockReturnValue(new Promise((r) => (release = r)));
    else FakeRoom.holdConnect = true;
    const join = voice.joinVoiceChannel('v1');
    await new Promise((r) => setTimeout(r, 0));
    await roomController.disconnectRoom(); // what sign-out does
    if (when === 'token') release(TOKEN);
    else FakeRoom.last().pending!.resolve();
    await join;
    expect(roomController.room).toBeNull();
    for (const room of FakeRoom.created) expect(room.localParticipant.micCalls).toEqual([]);
    expect(voiceParticipants.byChannel.v1 ?? []).toEqual([]);
    expect(stageNotice()).toBe('');
  });

  it('a failed token request keeps the call in the old channel', async () => {
    await voice.joinVoiceChannel('v1');
    vi.mocked(voiceEndpoints.issueVoiceToken).mockRejectedValue(new Error('القناة غير موجودة.'));
    await voice.joinVoiceChannel('v2');
    expect(stageNotice()).toBe('القناة غير موجودة.');
    expect(voice.voiceStore.stageChannelId).toBe('v1');
    expect(voiceParticipants.byChannel.v1.map((p) => p.userId)).toEqual(['me']);
    expect(voiceParticipants.byChannel.v2).toEqual([]);
    expect(voice.voiceStore.telemetry.connected).toBe(true);
  });

  it('a failed connect after the old room was left removes the own entry and reports no channel', async () => {
    await voice.joinVoiceChannel('v1');
    FakeRoom.connectError = new Error('could not establish signal connection');
    await voice.joinVoiceChannel('v2');
    expect(stageNotice()).toBe(TEXT_MEDIA_UNREACHABLE);
    expect(
      Object.values(voiceParticipants.byChannel)
        .flat()
        .some((p) => p.userId === 'u1' || p.userId === 'me'),
    ).toBe(false);
    expect(lastVoiceFrame()).toMatchObject({ channelId: null });
    await vi.waitFor(() => expect(voice.voiceStore.telemetry.connected).toBe(false));
  });
});

describe('microphone, deafen and leave', () => {
  it('outside a room, mute and deafen report no channel', async () => {
    voice.setVoiceStore('stageChannelId', 'v1');
    await voice.toggleMicrophone();
    await voice.toggleDeafenState();
    expect(voiceFrames().map((f) => f.channelId)).toEqual([null, null]);
    expect(voiceFrames()[1]).toMatchObject({ deafened: true });
  });

  it('the own entry keeps its deafen state, others read false', async () => {
    await voice.joinVoiceChannel('v1');
    FakeRoom.last().addRemote('ali', 'Ali', [new FakeTrack('audio', SRC.microphone)]);
    await voice.toggleDeafenState();
    const list = voiceParticipants.byChannel.v1;
    expect(list.map((p) => [p.userId, p.deafened, p.muted])).toEqual([
      ['me', false, true],
      ['ali', false, false],
    ]);
    // identity "me" is not the own user id here; with the own id it is marked.
    setUserStore('currentUser', { ...ME, id: 'me' } as never);
    voice.syncVoiceParticipants();
    expect(voiceParticipants.byChannel.v1[0].deafened).toBe(true);
    expect(lastVoiceFrame()).toMatchObject({ channelId: 'v1', muted: true, deafened: true });
  });

  it('joining while deafened with speaking rights ends the deafen', async () => {
    await voice.toggleDeafenState();
    await voice.joinVoiceChannel('v1');
    expect(lastVoiceFrame()).toMatchObject({ channelId: 'v1', muted: false, deafened: false });
  });

  it('leaving sends no channel whatever the state, and a failing disconnect is shown', async () => {
    await voice.joinVoiceChannel('v1');
    await voice.toggleDeafenState();
    vi.spyOn(FakeRoom.last(), 'disconnect').mockRejectedValue(new Error('gone'));
    await voice.leaveVoiceChannel();
    expect(stageNotice()).toBe('gone');
    expect(lastVoiceFrame()).toEqual({ serverId: 's1', channelId: null, muted: false, deafened: false, speaking: false });
    expect(voice.voiceStore.stageChannelId).toBeNull();
    expect(voice.voiceStore.telemetry.connected).toBe(false);
  });

  it('an older telemetry result never overwrites a newer one', async () => {
    await voice.joinVoiceChannel('v1');
    let slow!: (t: ReturnType<typeof emptyTelemetry>) => void;
    const spy = vi.spyOn(roomController, 'collectTelemetry');
    spy.mockReturnValueOnce(new Promise((r) => (slow = r)));
    spy.mockResolvedValueOnce({ ...emptyTelemetry(), connected: true, rttMs: 42 });
    const older = voice.refreshTelemetry();
    await voice.refreshTelemetry();
    slow({ ...emptyTelemetry(), connected: true, rttMs: 7 });
    await older;
    expect(voice.voiceStore.telemetry.rttMs).toBe(42);
  });

  it('a participant matching no member keeps the room name and no colour', async () => {
    setNavStore('members', [{ userId: 'u9', username: 'omar', avatarColor: '#00ff00' }] as never);
    await voice.joinVoiceChannel('v1');
    const room = FakeRoom.last();
    room.addRemote('ghost', 'Ghost');
    room.addRemote('omar', 'Omar');
    await vi.waitFor(() => expect(voiceParticipants.byChannel.v1).toHaveLength(3));
    const [, ghost, omar] = voiceParticipants.byChannel.v1;
    expect([ghost.displayName, ghost.avatarColor]).toEqual(['Ghost', undefined]);
    expect([omar.username, omar.avatarColor]).toEqual(['omar', '#00ff00']);
  });
});

describe('sharing the chosen source through the shell', () => {
  function fakeShare() {
    let end!: (reason: string) => void;
    const share = {
      track: { kind: 'video', contentHint: '' } as unknown as MediaStreamTrack,
      info: { url: 'ws://127.0.0.1:1/x', width: 1920, height: 1080, fps: 30, sourceKind: 'window' as const },
      ended: new Promise<string>((r) => (end = r)),
      stop: vi.fn(() => end('تم إيقاف البث')),
      end: (reason: string) => end(reason),
    };
    return share;
  }
  let made: ReturnType<typeof fakeShare>[];
  let started: Array<[string, string]>;
  beforeEach(() => {
    made = [];
    started = [];
    vi.spyOn(share.nativeCapture, 'available').mockReturnValue(true);
    vi.spyOn(share.nativeCapture, 'start').mockImplementation(async (id: string, profile: string) => {
      started.push([id, profile]);
      const s = fakeShare();
      made.push(s);
      return s;
    });
  });
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it('publishes the shell capture of the chosen window as the own screen share', async () => {
    await voice.joinVoiceChannel('v1');
    voice.setVoiceStore({ selectedSourceId: 'window:4242', selectedProfile: '1080p30' });
    await share.startScreenSharing();
    expect(stageNotice()).toBe('');
    expect(started).toEqual([['window:4242', '1080p30']]);
    const lp = FakeRoom.last().localParticipant;
    expect(lp.publishCalls[0][0]).toBe(made[0].track);
    expect(lp.shareCalls).toHaveLength(0);
    expect(voice.voiceStore.telemetry.screenShareActive).toBe(true);
    expect(voice.voiceStore.watchedStreamIdentity).toBe('me');
  });

  it.each([
    ['no source could be listed', null, true],
    ['the engine cannot make tracks', 'screen:0', false],
  ])('falls back to the engine capture when %s', async (_what, source, available) => {
    vi.mocked(share.nativeCapture.available).mockReturnValue(available);
    await voice.joinVoiceChannel('v1');
    voice.setVoiceStore('selectedSourceId', source);
    await share.startScreenSharing();
    expect(started).toEqual([]);
    expect(FakeRoom.last().localParticipant.shareCalls).toHaveLength(1);
    expect(share.sharesChosenSource(source)).toBe(false);
  });

  it('a capture the shell refuses is shown and never falls back to the whole screen', async () => {
    vi.mocked(share.nativeCapture.start).mockRejectedValue(new Error('no window 4242'));
    await voice.joinVoiceChannel('v1');
    voice.setVoiceStore({ selectedSourceId: 'window:4242', watchedStreamIdentity: null, forceExpandStage: false });
    await share.startScreenSharing();
    expect(stageNotice()).toBe('no window 4242');
    expect(FakeRoom.last().localParticipant.shareCalls).toHaveLength(0);
    expect([voice.voiceStore.watchedStreamIdentity, voice.voiceStore.forceExpandStage]).toEqual([null, false]);
  });

  it('outside a call the shell is not asked', async () => {
    voice.setVoiceStore('selectedSourceId', 'screen:1');
    await share.startScreenSharing();
    expect(stageNotice()).toBe('Room is not connected');
    expect(started).toEqual([]);
  });

  it('the window closing ends the share and says why; the stage moves to another stream', async () => {
    await voice.joinVoiceChannel('v1');
    const room = FakeRoom.last();
    voice.setVoiceStore('selectedSourceId', 'window:7');
    await share.startScreenSharing();
    room.addRemote('ali', 'Ali', [new FakeTrack('video', SRC.screenShare)]);
    await voice.refreshTelemetry();
    made[0].end('انتهى البث: أُغلقت النافذة المشتركة');
    await settle();
    await settle();
    expect(stageNotice()).toBe('انتهى البث: أُغلقت النافذة المشتركة');
    expect(room.localParticipant.isScreenShareEnabled).toBe(false);
    expect(voice.voiceStore.telemetry.screenShareActive).toBe(false);
    expect(voice.voiceStore.watchedStreamIdentity).toBe('ali');
  });

  it('the reason is shown also when the library took the ended track down first', async () => {
    await voice.joinVoiceChannel('v1');
    voice.setVoiceStore('selectedSourceId', 'window:7');
    await share.startScreenSharing();
    const lp = FakeRoom.last().localParticipant;
    // The socket closes, and the ended track is unpublished by the library before the reason is handled.
    made[0].end('انتهى البث: أُغلقت النافذة المشتركة');
    void lp.unpublishTrack(lp.getTrackPublication(SRC.screenShare)!.track!);
    await settle();
    await settle();
    expect(stageNotice()).toBe('انتهى البث: أُغلقت النافذة المشتركة');
    expect(voice.voiceStore.telemetry.screenShareActive).toBe(false);
  });

  it.each([
    ['stopping the share', () => share.stopScreenSharing()],
    ['leaving the call', () => voice.leaveVoiceChannel()],
  ])('%s ends the capture without an error', async (_what, end) => {
    await voice.joinVoiceChannel('v1');
    voice.setVoiceStore('selectedSourceId', 'screen:0');
    await share.startScreenSharing();
    await end();
    await settle();
    expect(made[0].stop).toHaveBeenCalledTimes(1);
    expect(stageNotice()).toBe('');
  });

  it('a source gone while the track is being published fails the start with the reason', async () => {
    await voice.joinVoiceChannel('v1');
    const lp = FakeRoom.last().localParticipant;
    let open!: () => void;
    lp.publishGate = new Promise((r) => (open = r));
    voice.setVoiceStore('selectedSourceId', 'screen:1');
    const starting = share.startScreenSharing();
    await settle();
    made[0].end('انتهى البث: فُصلت الشاشة المشتركة');
    await settle();
    open();
    await starting;
    expect(stageNotice()).toBe('انتهى البث: فُصلت الشاشة المشتركة');
    expect(lp.isScreenShareEnabled).toBe(false);
    expect(roomController.hasOwnScreenTrack()).toBe(false);
  });
});

describe('screen share and stage', () => {
  it('a refused share puts the watched stream and the stage back', async () => {
    await voice.joinVoiceChannel('v1');
    voice.setVoiceStore({ watchedStreamIdentity: 'ali', forceExpandStage: false });
    FakeRoom.last().localParticipant.shareError = new Error('Permission denied');
    await share.startScreenSharing();
    expect(stageNotice()).toBe('Permission denied');
    expect(voice.voiceStore.watchedStreamIdentity).toBe('ali');
    expect(voice.voiceStore.forceExpandStage).toBe(false);
  });

  it('outside a room the share fails with the room text', async () => {
    await share.startScreenSharing();
    expect(stageNotice()).toBe('Room is not connected');
    expect(voice.voiceStore.watchedStreamIdentity).toBeNull();
  });

  it('stopping the own share while two others share watches the first of them', async () => {
    await voice.joinVoiceChannel('v1');
    const room = FakeRoom.last();
    await share.startScreenSharing();
    expect(voice.voiceStore.watchedStreamIdentity).toBe('me');
    room.addRemote('ali', 'Ali', [new FakeTrack('video', SRC.screenShare)]);
    room.addRemote('omar', 'Omar', [new FakeTrack('video', SRC.screenShare)]);
    await voice.refreshTelemetry();
    await share.stopScreenSharing();
    expect(voice.voiceStore.watchedStreamIdentity).toBe('ali');
    expect(voice.voiceStore.telemetry.screenShareActive).toBe(false);
  });

  it('after the own share stops, a share that arrives later is shown', async () => {
    await voice.joinVoiceChannel('v1');
    const room = FakeRoom.last();
    const video = document.createElement('video');
    voice.setVoiceStore('videoElement', video);
    roomController.setActiveVideoElement(video); // what the stage does
    await share.startScreenSharing();
    await share.stopScreenSharing();
    share.autoChooseStream();
    expect(voice.voiceStore.watchedStreamIdentity).toBeNull();
    const t = new FakeTrack('video', SRC.screenShare);
    room.addRemote('ali', 'Ali', [t]);
    expect(t.attached.has(video)).toBe(true);
  });

  it('a watched stream that ends gives way to the next one, then to the grid', async () => {
    const streams = (ids: string[]) =>
      voice.setVoiceStore('telemetry', {
        ...emptyTelemetry(),
        connected: true,
        activeStreams: ids.map((identity) => ({ id: `${identity}:screen`, identity, displayName: identity, isLocal: false })),
      });
    voice.setVoiceStore({ watchedStreamIdentity: 'ali', forceExpandStage: true });
    streams(['omar']);
    share.autoChooseStream();
    expect(voice.voiceStore.watchedStreamIdentity).toBe('omar');
    streams([]);
    share.autoChooseStream();
    expect([voice.voiceStore.watchedStreamIdentity, voice.voiceStore.forceExpandStage]).toEqual([null, false]);
  });

  it('a failing stop is shown', async () => {
    await voice.joinVoiceChannel('v1');
    await share.startScreenSharing();
    vi.spyOn(roomController, 'stopScreenShare').mockRejectedValue(new Error('stop failed'));
    await share.stopScreenSharing();
    expect(stageNotice()).toBe('stop failed');
  });

  it('the Grid choice holds until the set of streams changes', async () => {
    const set = (ids: string[]) =>
      voice.setVoiceStore('telemetry', {
        ...emptyTelemetry(),
        connected: true,
        activeStreams: ids.map((identity) => ({ id: `${identity}:screen`, identity, displayName: identity, isLocal: false })),
      });
    set(['ali']);
    share.autoChooseStream();
    expect(voice.voiceStore.watchedStreamIdentity).toBe('ali');
    share.showGrid(share.streamSetKey(['ali:screen']));
    share.autoChooseStream();
    expect(voice.voiceStore.watchedStreamIdentity).toBeNull();
    set(['ali', 'omar']);
    share.autoChooseStream();
    expect(voice.voiceStore.watchedStreamIdentity).toBe('ali');
  });

  it('watching a stream attaches it after the stage had time to draw', async () => {
    vi.useFakeTimers();
    const attach = vi.spyOn(roomController, 'attachScreenShareByIdentity').mockReturnValue(true);
    share.watchStream('ali');
    expect(voice.voiceStore.forceExpandStage).toBe(true);
    expect(attach).not.toHaveBeenCalled();
    vi.advanceTimersByTime(share.WATCH_ATTACH_DELAY_MS);
    expect(attach).toHaveBeenCalledWith('ali', null);
  });

  it.each([
    ['#abc', '#aabbcc'],
    ['#A1B2C3', '#A1B2C3'],
    ['red', null],
    ['#12345', null],
    ['#fff;background:url(x)', null],
    ['url(javascript:x)', null],
    [undefined, null],
  ])('tint %s is %s', (input, out) => {
    expect(share.tintColor(input)).toBe(out);
  });
});
