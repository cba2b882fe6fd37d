import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeRoom, FakeTrack, loadFakeLibrary, SRC } from '../test/fakeroom';
import {
  BAD_MEDIA_URL,
  CONNECT_DEADLINE_MS,
  CONNECT_SUPERSEDED,
  TEXT_CONNECT_FAILED,
  MEDIA_PATH_TIMEOUT_MS,
  TEXT_CONNECT_TIMEOUT,
  TEXT_CONNECT_TIMEOUT_MEDIA,
  TEXT_MEDIA_PATH_FAILED,
  TEXT_MEDIA_REFUSED,
  TEXT_MEDIA_UNREACHABLE,
  labelAudioDevices,
  NOT_CONNECTED,
  pickVideoCodec,
  RoomController,
  volumeGain,
} from './room';

const URL = 'ws://127.0.0.1:7880';
let rc: RoomController;

async function connected(): Promise<FakeRoom> {
  await rc.connectRoom(URL, 'tok', null);
  return FakeRoom.last();
}

function audioOf(identity: string): HTMLMediaElement[] {
  return [...rc.remoteAudioElements.values()].filter((e) => e.identity === identity).map((e) => e.element);
}

beforeEach(() => {
  FakeRoom.reset();
  rc = new RoomController(loadFakeLibrary);
});
afterEach(() => {
  document.body.innerHTML = '';
});

describe('connecting', () => {
  it('creates the room with exactly the call options', async () => {
    // Chosen before the call: kept for the next capture.
    await rc.setAudioInputDevice('mic-2');
    const room = await connected();
    expect(room.options).toEqual({
      adaptiveStream: true,
      dynacast: true,
      audioCaptureDefaults: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, deviceId: 'mic-2' },
      publishDefaults: { audioPreset: { maxBitrate: 96_000 }, dtx: true, red: true, simulcast: true },
    });
    expect(rc.room).toBe(room as never);
  });

  it('leaves the default microphone out of the capture options', async () => {
    const room = await connected();
    expect(room.options.audioCaptureDefaults).not.toHaveProperty('deviceId');
  });

  it.each([
    ['wss://media.example.com', true],
    ['ws://127.0.0.1:7880', true],
    ['ws://localhost:7880', true],
    ['ws://media.example.com', false],
    ['http://media.example.com', false],
    ['javascript:alert(1)', false],
    ['not a url', false],
  ])('accepts %s as the media server: %s', async (url, ok) => {
    const p = rc.connectRoom(url, 'tok', null);
    if (ok) await expect(p).resolves.toBeUndefined();
    else {
      await expect(p).rejects.toThrow(BAD_MEDIA_URL);
      expect(FakeRoom.created).toHaveLength(0);
    }
  });

  it('a second connect leaves the first room and removes its audio elements', async () => {
    const first = await connected();
    first.addRemote('ali', 'Ali', [new FakeTrack('audio', SRC.microphone)]);
    expect(document.querySelectorAll('audio')).toHaveLength(1);
    const second = await connected();
    expect(first.disconnects).toBe(1);
    expect(document.querySelectorAll('audio')).toHaveLength(0);
    expect(rc.room).toBe(second as never);
  });

  const failure = (message: string, reason?: number) => Object.assign(new Error(message), reason === undefined ? {} : { name: 'ConnectionError', reason });
  it.each([
    ['the media server is unreachable', failure('could not establish signal connection', 1), TEXT_MEDIA_UNREACHABLE],
    ['its web socket fails', failure('websocket error', 6), TEXT_MEDIA_UNREACHABLE],
    ['no media path opens', failure('could not establish pc connection', 2), TEXT_MEDIA_PATH_FAILED],
    ['the server refuses the token', failure('could not join: invalid token', 0), TEXT_MEDIA_REFUSED],
    ['the library times out', failure('room connection has timed out', 5), TEXT_CONNECT_TIMEOUT],
    ['a plain signal error', failure('could not establish signal connection'), TEXT_MEDIA_UNREACHABLE],
    ['anything else', failure('boom'), TEXT_CONNECT_FAILED],
  ])('a failed connect (%s) disconnects its own room, leaves none and says what failed', async (_what, error, text) => {
    FakeRoom.connectError = error;
    await expect(rc.connectRoom(URL, 'tok', null)).rejects.toThrow(text);
    expect(FakeRoom.last().disconnects).toBe(1);
    expect(rc.room).toBeNull();
  });

  it.each([
    ['before the media server answered', false, TEXT_CONNECT_TIMEOUT],
    ['after it answered, while the media path opens', true, TEXT_CONNECT_TIMEOUT_MEDIA],
  ])('a connect that has not finished by its deadline is given up, naming what failed (%s)', async (_when, answered, text) => {
    vi.useFakeTimers();
    try {
      FakeRoom.holdConnect = true;
      const joining = rc.connectRoom(URL, 'tok', null);
      const settled = expect(joining).rejects.toThrow(text);
      await vi.advanceTimersByTimeAsync(0);
      // The library's own media timeout runs out before the deadline, so its reason comes first.
      expect(FakeRoom.last().connectOptions.peerConnectionTimeout).toBe(MEDIA_PATH_TIMEOUT_MS);
      expect(MEDIA_PATH_TIMEOUT_MS).toBeLessThan(CONNECT_DEADLINE_MS);
      if (answered) FakeRoom.last().emit('signalConnected');
      await vi.advanceTimersByTimeAsync(CONNECT_DEADLINE_MS - 1);
      expect(FakeRoom.last().disconnects).toBe(0);
      await vi.advanceTimersByTimeAsync(1);
      await settled;
      expect(FakeRoom.last().disconnects).toBe(1);
      expect(rc.room).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('disconnectRoom ends a connect that is still under way', async () => {
    FakeRoom.holdConnect = true;
    const joining = rc.connectRoom(URL, 'tok', null);
    await Promise.resolve();
    await Promise.resolve();
    const pending = FakeRoom.last();
    await rc.disconnectRoom();
    pending.pending!.resolve();
    await expect(joining).rejects.toThrow(CONNECT_SUPERSEDED);
    expect(pending.disconnects).toBeGreaterThanOrEqual(1);
    expect(rc.room).toBeNull();
  });

  it('a connect overtaken by a newer one fails and the newer room stays', async () => {
    FakeRoom.holdConnect = true;
    const older = rc.connectRoom(URL, 'a', null);
    await new Promise((r) => setTimeout(r, 0));
    const olderRoom = FakeRoom.last();
    FakeRoom.holdConnect = false;
    const newer = rc.connectRoom(URL, 'b', null);
    await newer;
    olderRoom.pending!.resolve();
    await expect(older).rejects.toThrow(CONNECT_SUPERSEDED);
    expect(rc.room).toBe(FakeRoom.last() as never);
    expect(FakeRoom.last()).not.toBe(olderRoom);
  });

  it('a microphone that opens after the room was left is stopped', async () => {
    const room = await connected();
    let open!: () => void;
    room.localParticipant.micGate = new Promise((r) => (open = r));
    const mic = rc.setMicrophoneEnabled(true);
    await rc.disconnectRoom();
    open();
    await expect(mic).resolves.toBe(false);
    expect(room.localParticipant.getTrackPublication(SRC.microphone)!.track!.stopped).toBe(true);
  });
});

describe('volume and deafen', () => {
  it.each([
    // percent, deafened, element volume, muted
    [100, false, 1, false],
    [50, false, 0.5, false],
    [150, false, 1, false],
    [0, false, 0, true],
    [100, true, 0, true],
    [150, true, 0, true],
  ])('%i%% deafened=%s plays at %f, muted %s', async (v, deaf, vol, muted) => {
    const room = await connected();
    const ali = room.addRemote('ali', 'Ali', [new FakeTrack('audio', SRC.microphone)]);
    await rc.setDeafened(deaf);
    rc.setParticipantVolume('ali', v);
    const [el] = audioOf('ali');
    expect(el.volume).toBeCloseTo(vol);
    expect(el.muted).toBe(muted);
    expect(ali.volumes.microphone).toBeCloseTo(volumeGain(v, deaf));
    expect(rc.getParticipantVolume('ali')).toBe(v);
  });

  it('clamps values outside 0..200 and reports 100 when unset', () => {
    expect(rc.getParticipantVolume('x')).toBe(100);
    rc.setParticipantVolume('x', 250);
    expect(rc.getParticipantVolume('x')).toBe(200);
    rc.setParticipantVolume('x', -5);
    expect(rc.getParticipantVolume('x')).toBe(0);
  });

  it('matches elements by exact identity, even when identities contain ":"', async () => {
    const room = await connected();
    room.addRemote('a', '', [new FakeTrack('audio', SRC.microphone)]);
    room.addRemote('a:b', '', [new FakeTrack('audio', SRC.microphone)]);
    rc.setParticipantVolume('a', 0);
    expect(audioOf('a')[0].muted).toBe(true);
    expect(audioOf('a:b')[0].muted).toBe(false);
    rc.setParticipantVolume('a:b', 50);
    await rc.setDeafened(true);
    await rc.setDeafened(false);
    expect(audioOf('a:b')[0].volume).toBeCloseTo(0.5);
  });

  it('undeafening hands the library its volumes back', async () => {
    const room = await connected();
    const ali = room.addRemote('ali', '', [new FakeTrack('audio', SRC.microphone)]);
    rc.setParticipantVolume('ali', 80);
    await rc.setDeafened(true);
    expect(ali.volumes.microphone).toBe(0);
    await rc.setDeafened(false);
    expect(ali.volumes.microphone).toBeCloseTo(0.8);
  });

  it.each([
    ['on', true, true],
    ['off', false, false],
  ])('deafening with the microphone %s and undeafening restores it', async (_n, micOn, after) => {
    const room = await connected();
    await rc.setMicrophoneEnabled(micOn);
    await rc.setDeafened(true);
    expect(room.localParticipant.isMicrophoneEnabled).toBe(false);
    await rc.setDeafened(true); // twice: the memory holds
    await rc.setDeafened(false);
    expect(room.localParticipant.isMicrophoneEnabled).toBe(after);
  });

  it('turning the microphone on while deafened ends the deafen', async () => {
    await connected();
    await rc.setDeafened(true);
    expect(await rc.setMicrophoneEnabled(true)).toBe(true);
    expect(rc.isDeafened()).toBe(false);
  });

  it('deafening without a room keeps the flag and later audio starts muted', async () => {
    expect(await rc.setDeafened(true)).toBe(true);
    expect(rc.micStateBeforeDeafen).toBe(true);
    const room = await connected();
    room.addRemote('ali', '', [new FakeTrack('audio', SRC.microphone)]);
    const [el] = audioOf('ali');
    expect([el.muted, el.volume]).toEqual([true, 0]);
  });
});

describe('screen shares on the video element', () => {
  it('attaches the first remote share and not one that arrives while another is watched', async () => {
    const video = document.createElement('video');
    rc.setActiveVideoElement(video);
    const room = await connected();
    const a = new FakeTrack('video', SRC.screenShare);
    const b = new FakeTrack('video', SRC.screenShare);
    room.addRemote('ali', 'Ali', [a]);
    room.addRemote('omar', 'Omar', [b]);
    expect(rc.currentWatchedIdentity).toBe('ali');
    expect(a.attached.has(video)).toBe(true);
    expect(b.attached.has(video)).toBe(false);
  });

  it('never attaches camera video, and a camera going away keeps the watched share', async () => {
    const video = document.createElement('video');
    rc.setActiveVideoElement(video);
    const room = await connected();
    const cam = new FakeTrack('video', SRC.camera);
    const ali = room.addRemote('ali', '', [new FakeTrack('video', SRC.screenShare), cam]);
    expect(cam.attached.size).toBe(0);
    room.unsubscribe(ali, SRC.camera);
    expect(rc.currentWatchedIdentity).toBe('ali');
    room.unsubscribe(ali, SRC.screenShare);
    expect(rc.currentWatchedIdentity).toBeNull();
  });

  // A peer may publish audio under the screen-share source: it is that person's audio, played once
  // at their volume, and no picture to list, watch or show.
  it.each([
    [100, false, 1],
    [150, false, 1],
    [0, true, 0],
  ])("audio published as the screen share at %s%% plays once as the person's audio (muted %s, volume %s) and is no stream", async (volume, muted, gain) => {
    const video = document.createElement('video');
    rc.setActiveVideoElement(video);
    rc.setParticipantVolume('ali', volume);
    const room = await connected();
    const audio = new FakeTrack('audio', SRC.screenShare);
    room.addRemote('ali', 'Ali', [audio]);
    const [el, ...more] = audioOf('ali');
    expect(more).toEqual([]);
    expect([el.muted, el.volume]).toEqual([muted, gain]);
    expect(rc.getActiveScreenShares()).toEqual([]);
    expect(rc.getRoomParticipants().find((p) => p.identity === 'ali')?.hasScreenShare).toBe(false);
    expect(rc.attachScreenShareByIdentity('ali', video)).toBe(false);
    expect(rc.attachFirstAvailableScreenShare(video)).toBe(false);
    rc.setActiveVideoElement(video);
    expect([...audio.attached]).toEqual([el]);
    // A picture the same person shares afterwards is shown as ever.
    const picture = new FakeTrack('video', SRC.screenShare);
    room.unsubscribe(room.remoteParticipants.get('ali')!, SRC.screenShare);
    room.subscribe(room.remoteParticipants.get('ali')!, picture);
    expect(rc.getActiveScreenShares().map((s) => s.identity)).toEqual(['ali']);
    expect(picture.attached.has(video)).toBe(true);
  });

  it('watching by a name picks the exact identity before a display name', async () => {
    const video = document.createElement('video');
    const room = await connected();
    const byName = new FakeTrack('video', SRC.screenShare);
    const byId = new FakeTrack('video', SRC.screenShare);
    room.addRemote('u1', 'sara', [byName]);
    room.addRemote('sara', 'Sara B', [byId]);
    expect(rc.attachScreenShareByIdentity('sara', video)).toBe(true);
    expect(byId.attached.has(video)).toBe(true);
    expect(byName.attached.has(video)).toBe(false);
  });

  it('publishes the screen with the profile and falls back when the codec is missing', async () => {
    const room = await connected();
    const caps = globalThis.RTCRtpSender;
    (globalThis as { RTCRtpSender?: unknown }).RTCRtpSender = {
      getCapabilities: () => ({ codecs: [{ mimeType: 'video/VP8' }, { mimeType: 'video/VP9' }] }),
    };
    try {
      const el = document.createElement('video');
      const started = await rc.startScreenShare('1080p30', 'h264', false, el);
      expect(started.codec).toBe('vp9');
      const [, capture, publish] = room.localParticipant.shareCalls[0];
      expect(capture).toEqual({
        audio: false,
        systemAudio: 'exclude',
        contentHint: 'detail',
        resolution: { width: 1920, height: 1080, frameRate: 30 },
      });
      expect(publish).toEqual({
        videoCodec: 'vp9',
        degradationPreference: 'maintain-resolution',
        simulcast: true,
        screenShareEncoding: { maxBitrate: 2_500_000, maxFramerate: 30 },
      });
      expect(el.muted).toBe(true);
    } finally {
      (globalThis as { RTCRtpSender?: unknown }).RTCRtpSender = caps;
    }
  });

  describe('a screen track the page made itself', () => {
    const made = () => ({ kind: 'video', contentHint: '' }) as unknown as MediaStreamTrack;

    it('is published as the screen share with the profile encoding, and listed as the own share', async () => {
      const room = await connected();
      const track = made();
      const el = document.createElement('video');
      let released = 0;
      const started = await rc.publishScreenTrack(track, '1440p30', 'vp8', el, () => released++);
      expect(started.codec).toBe('vp8');
      const [given, options] = room.localParticipant.publishCalls[0];
      expect(given).toBe(track);
      expect(options).toEqual({
        source: SRC.screenShare,
        videoCodec: 'vp8',
        degradationPreference: 'maintain-resolution',
        simulcast: true,
        screenShareEncoding: { maxBitrate: 3_500_000, maxFramerate: 30 },
      });
      expect(track.contentHint).toBe('detail');
      expect(room.localParticipant.shareCalls).toHaveLength(0);
      expect(el.muted).toBe(true);
      expect(rc.getActiveScreenShares().map((s) => s.id)).toEqual(['me:screen']);
      expect(rc.hasOwnScreenTrack()).toBe(true);
      expect(released).toBe(0);
    });

    it.each([
      ['stopping the share', async () => rc.stopScreenShare(null)],
      ['leaving the call', async () => rc.disconnectRoom()],
      ['the room dropping the call', async () => FakeRoom.last().emit('disconnected')],
      [
        'the library unpublishing it',
        async () => {
          const lp = FakeRoom.last().localParticipant;
          await lp.unpublishTrack(lp.getTrackPublication(SRC.screenShare)!.track!);
        },
      ],
    ])('%s unpublishes it and ends its capture exactly once', async (_what, end) => {
      const room = await connected();
      let released = 0;
      await rc.publishScreenTrack(made(), '1080p30', 'vp8', null, () => released++);
      const published = room.localParticipant.getTrackPublication(SRC.screenShare)!.track!;
      await end();
      expect(released).toBe(1);
      expect(rc.hasOwnScreenTrack()).toBe(false);
      if (_what === 'stopping the share') {
        expect(published.stopped).toBe(true);
        expect(room.localParticipant.isScreenShareEnabled).toBe(false);
        // The engine's own share was not involved.
        expect(room.localParticipant.shareCalls).toHaveLength(0);
      }
      await rc.stopScreenShare(null);
      expect(released).toBe(1);
    });

    it('a failed publish, or a call left while publishing, ends the capture', async () => {
      const room = await connected();
      let released = 0;
      room.localParticipant.publishError = new Error('publishing timed out');
      await expect(rc.publishScreenTrack(made(), '1080p30', 'vp8', null, () => released++)).rejects.toThrow('timed out');
      expect(released).toBe(1);
      room.localParticipant.publishError = null;
      let open!: () => void;
      room.localParticipant.publishGate = new Promise((r) => (open = r));
      const publishing = rc.publishScreenTrack(made(), '1080p30', 'vp8', null, () => released++);
      await rc.disconnectRoom();
      open();
      await expect(publishing).rejects.toThrow(CONNECT_SUPERSEDED);
      expect(released).toBe(2);
      expect(rc.hasOwnScreenTrack()).toBe(false);
    });

    it('needs a room, and ends the capture without one', async () => {
      let released = 0;
      await expect(rc.publishScreenTrack(made(), '1080p30', 'vp8', null, () => released++)).rejects.toThrow(NOT_CONNECTED);
      expect(released).toBe(1);
    });
  });

  it('without a room the share and camera fail, the lists are empty and stop does nothing', async () => {
    await expect(rc.startScreenShare('1080p60', 'h264', false, null)).rejects.toThrow(NOT_CONNECTED);
    await expect(rc.setCameraEnabled(true)).rejects.toThrow(NOT_CONNECTED);
    await expect(rc.stopScreenShare(null)).resolves.toBeUndefined();
    expect(await rc.setMicrophoneEnabled(true)).toBe(false);
    expect(rc.getRoomParticipants()).toEqual([]);
    expect(rc.getActiveScreenShares()).toEqual([]);
    expect(rc.isCameraEnabled()).toBe(false);
  });
});

describe('lists', () => {
  it('puts the own participant and share first, with speaking from the speaker list', async () => {
    const room = await connected();
    await rc.setMicrophoneEnabled(true);
    await rc.startScreenShare('1080p60', 'vp8', false, null);
    const ali = room.addRemote('ali', 'Ali', [new FakeTrack('audio', SRC.microphone), new FakeTrack('video', SRC.screenShare)]);
    room.addRemote('omar');
    rc.setParticipantVolume('ali', 150);
    room.emit('activeSpeakersChanged', [ali]);
    expect(rc.getRoomParticipants()).toEqual([
      { identity: 'me', displayName: 'me', isSpeaking: false, isMuted: false, isLocal: true, volume: 100, hasScreenShare: true },
      { identity: 'ali', displayName: 'Ali', isSpeaking: true, isMuted: false, isLocal: false, volume: 150, hasScreenShare: true },
      { identity: 'omar', displayName: 'omar', isSpeaking: false, isMuted: true, isLocal: false, volume: 100, hasScreenShare: false },
    ]);
    expect(rc.getActiveScreenShares().map((s) => s.id)).toEqual(['me:screen', 'ali:screen']);
  });

  it('bounds the names the room gives: a token may carry longer ones than the service allows', async () => {
    const room = await connected();
    room.addRemote('long', 'w'.repeat(5000), [new FakeTrack('video', SRC.screenShare)]);
    room.addRemote('fine', 'n'.repeat(64));
    expect(rc.getRoomParticipants().map((p) => p.displayName.length)).toEqual([2, 65, 64]);
    expect(rc.getActiveScreenShares()[0].displayName).toBe(`${'w'.repeat(64)}…`);
  });

  it('is empty once the library reports the room disconnected', async () => {
    const room = await connected();
    room.state = 'reconnecting';
    expect(rc.getRoomParticipants()).toEqual([]);
    expect((await rc.collectTelemetry()).connected).toBe(false);
  });

  it('a throwing listener does not stop the others', () => {
    let ran = 0;
    rc.onParticipantChange(() => {
      throw new Error('x');
    });
    const off = rc.onParticipantChange(() => ran++);
    rc.notifyParticipantChange();
    off();
    rc.notifyParticipantChange();
    expect(ran).toBe(1);
  });
});

describe('devices', () => {
  it('numbers unlabelled devices per kind and keeps real labels', () => {
    const d = (kind: string, deviceId: string, label = '') => ({ kind, deviceId, label, groupId: '' }) as MediaDeviceInfo;
    const { inputs, outputs } = labelAudioDevices([
      d('audioinput', ''),
      d('videoinput', 'cam'),
      d('audioinput', 'b'),
      d('audiooutput', 'spk', 'Speakers'),
      d('audiooutput', 'o2'),
    ]);
    expect(inputs).toEqual([
      { deviceId: 'default', label: 'ميكروفون (1)', kind: 'audioinput' },
      { deviceId: 'b', label: 'ميكروفون (2)', kind: 'audioinput' },
    ]);
    expect(outputs.map((o) => o.label)).toEqual(['Speakers', 'سماعة (2)']);
  });

  it('switches the room and routes every audio element to the chosen output', async () => {
    const room = await connected();
    room.addRemote('ali', '', [new FakeTrack('audio', SRC.microphone)]);
    const [el] = audioOf('ali');
    const sinks: string[] = [];
    (el as HTMLMediaElement & { setSinkId: (id: string) => Promise<void> }).setSinkId = async (id) => {
      sinks.push(id);
    };
    await rc.setAudioOutputDevice('spk-2');
    await rc.setAudioInputDevice('mic-2');
    expect(room.switched).toEqual([
      ['audiooutput', 'spk-2'],
      ['audioinput', 'mic-2'],
    ]);
    expect(sinks).toEqual(['spk-2']);
  });
});

describe('codec choice', () => {
  it.each([
    ['h264', ['video/H264', 'video/VP8'], 'h264'],
    ['h264', ['video/VP8', 'video/AV1'], 'av1'],
    ['av1', ['video/VP8', 'video/VP9'], 'vp9'],
    ['vp9', ['video/H264'], 'h264'],
    ['vp9', [], null],
    ['h264', null, 'h264'],
  ])('%s with %j sends %s', (chosen, offered, out) => {
    expect(pickVideoCodec(chosen, offered)).toBe(out);
  });
});
