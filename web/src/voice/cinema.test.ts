import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../core/api';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { navStore, resetNavStore, setNavStore } from '../community/nav';
import { resetVoiceStore, setVoiceStore, voiceStore } from './voice';
import {
  applyCinemaState,
  decideCinemaState,
  formatCinemaTime,
  isAllowedCinemaLink,
  MAX_MEDIA_SECONDS,
  platformVideoId,
  stepCinemaTime,
  stepDecision,
  syncCinema,
  TEXT_RECEIVED_REFUSED,
} from './cinema';

const D = { main: 'youtube.com', short: 'youtu.be' };
const ID = 'dQw4w9WgXcQ';

describe('platform video id', () => {
  it.each([
    [`https://youtu.be/${ID}`, ID],
    [`https://YOUTU.BE/${ID}?t=3`, ID],
    [`https://www.youtube.com/embed/${ID}`, ID],
    [`https://www.youtube.com/v/${ID}`, ID],
    [`https://www.youtube.com/watch?v=${ID}`, ID],
    [`https://www.YouTube.com/WATCH?V=${ID}`, ID],
    [`https://www.youtube.com/watch?list=x&feature=y&v=${ID}`, ID],
    [`https://m.youtube.com/shorts/${ID}`, ID],
    [`https://www.youtube.com/live/${ID}`, ID],
    ['https://www.youtube.com/watch?v=short', null],
    ['https://www.youtube.com/channel/abcdefghijk', null],
    ['https://example.com/a.mp4', null],
  ])('%s → %s', (link, id) => {
    expect(platformVideoId(link, D)).toBe(id);
  });
});

describe('link check', () => {
  it.each([
    [`https://www.youtube.com/watch?v=${ID}`, true],
    [`https://youtu.be/${ID}`, true],
    ['https://cdn.example.com/film.mp4', true],
    ['https://cdn.example.com/film.WEBM', true],
    ['https://cdn.example.com/a/b.ogg?x=1', true],
    ['https://cdn.example.com/live.m3u8', true],
    ['  https://cdn.example.com/film.mp4  ', true],
    ['https://[2001:db8::1]/film.mp4', true],
    ['https://172.32.0.1/film.mp4', true],
    ['http://cdn.example.com/film.mp4', false],
    ['ftp://cdn.example.com/film.mp4', false],
    ['cdn.example.com/film.mp4', false],
    ['https://cdn.example.com/film.mkv', false],
    ['https://cdn.example.com/film.mp4.html', false],
    ['https://www.youtube.com/channel/x', false],
    ['https://localhost/film.mp4', false],
    ['https://LOCALHOST./film.mp4', false],
    ['https://a.localhost/film.mp4', false],
    ['https://nas.local/film.mp4', false],
    ['https://db.internal/film.mp4', false],
    ['https://127.0.0.1/film.mp4', false],
    ['https://127.1/film.mp4', false],
    ['https://0x7f000001/film.mp4', false],
    ['https://10.1.2.3/film.mp4', false],
    ['https://172.16.0.1/film.mp4', false],
    ['https://172.31.255.255/film.mp4', false],
    ['https://192.168.1.1/film.mp4', false],
    ['https://169.254.169.254/film.mp4', false],
    ['https://0.0.0.0/film.mp4', false],
    ['https://[::1]/film.mp4', false],
    ['https://[::]/film.mp4', false],
    ['https://[fd00::1]/film.mp4', false],
    ['https://[fc12:3::1]/film.mp4', false],
    ['https://[fe80::1]/film.mp4', false],
    ['https://[::ffff:127.0.0.1]/film.mp4', false],
    ['https://[::ffff:192.168.0.1]/film.mp4', false],
    ['https://[0:0:0:0:0:ffff:a00:1]/film.mp4', false],
    ['https://[::ffff:100.64.0.1]/film.mp4', false],
    ['https://[::10.203.0.1]/film.mp4', false],
    ['https://[::127.0.0.1]/film.mp4', false],
    ['https://[::192.168.1.1]/film.mp4', false],
    ['https://[::100.100.0.1]/film.mp4', false],
    ['https://[::2]/film.mp4', false],
    ['https://[::8.8.8.8]/film.mp4', true],
    ['https://[::ffff:8.8.8.8]/film.mp4', true],
    ['https://100.64.0.1/film.mp4', false],
    ['https://100.127.255.255/film.mp4', false],
    ['https://1681915905/film.mp4', false],
    ['https://100.63.255.255/film.mp4', true],
    ['https://100.128.0.1/film.mp4', true],
    ['https://100.64.example.com/film.mp4', true],
  ])('%s → %s', (link, ok) => {
    expect(isAllowedCinemaLink(link, D)).toBe(ok);
  });

  it('refuses links over 512 characters and keeps one of exactly 512', () => {
    const base = 'https://cdn.example.com/';
    const make = (n: number) => base + 'a'.repeat(n - base.length - 4) + '.mp4';
    expect(make(512)).toHaveLength(512);
    expect(isAllowedCinemaLink(make(512), D)).toBe(true);
    expect(isAllowedCinemaLink(make(513), D)).toBe(false);
  });
});

const ctx = { now: 1_000_000, stageChannelId: 'v1', connected: true, callChannelId: 'v1', active: false, videoUrl: '' };
const LINK = 'https://cdn.example.com/film.mp4';

describe('received state', () => {
  it.each([
    ['playing, sent 5 s ago', { isPlaying: true, currentTime: 100, sentAt: 995_000 }, 105],
    ['playing, sent as text', { isPlaying: true, currentTime: 100, sentAt: '995000' }, 105],
    ['playing, sent 20 s ago', { isPlaying: true, currentTime: 100, sentAt: 980_000 }, 100],
    ['playing, sent in the future', { isPlaying: true, currentTime: 100, sentAt: 1_005_000 }, 100],
    ['playing, unreadable sentAt', { isPlaying: true, currentTime: 100, sentAt: 'soon' }, 100],
    ['paused', { isPlaying: false, currentTime: 100, sentAt: 995_000 }, 100],
    ['time as text', { isPlaying: false, currentTime: '42.5' }, 42.5],
    ['negative time', { currentTime: -3 }, 0],
    ['time not a number', { currentTime: {} }, 0],
    ['time past the end', { currentTime: 1e308, duration: 212 }, 212],
    ['time past the end, playing', { isPlaying: true, currentTime: 210, duration: 212, sentAt: 995_000 }, 212],
    ['time past the end of the video shown', { currentTime: 1e308 }, 300, { active: true, videoUrl: LINK, duration: 300 }],
    ['time past any length, for a new video of unknown length', { currentTime: 1e308 }, MAX_MEDIA_SECONDS, { duration: 300 }],
    ['time and length past any length', { currentTime: 1e308, duration: 1e308 }, MAX_MEDIA_SECONDS],
    ['time beyond a number', { currentTime: '1e999' }, 0],
  ])('%s', (_name, fields, position, shown: Partial<typeof ctx> & { duration?: number } = {}) => {
    const d = decideCinemaState({ channelId: 'v1', videoUrl: LINK, ...fields }, { ...ctx, ...shown });
    expect(d?.patch.cinemaCurrentTime).toBeCloseTo(position as number);
    expect(formatCinemaTime(d?.patch.cinemaCurrentTime ?? 0)).toMatch(/^\d{2,4}:\d{2}$/);
  });

  it.each([
    [true, true],
    ['true', false],
    [1, false],
    [undefined, false],
  ])('isPlaying %s → %s', (flag, playing) => {
    expect(decideCinemaState({ channelId: 'v1', videoUrl: LINK, isPlaying: flag }, ctx)?.patch.cinemaIsPlaying).toBe(playing);
  });

  it('takes a positive duration, as a number or text, and keeps the stored one otherwise', () => {
    expect(decideCinemaState({ videoUrl: LINK, duration: '120' }, ctx)?.patch.cinemaDuration).toBe(120);
    expect(decideCinemaState({ videoUrl: LINK, duration: 1e308 }, ctx)?.patch.cinemaDuration).toBe(MAX_MEDIA_SECONDS);
    expect(decideCinemaState({ videoUrl: LINK, duration: 0 }, ctx)?.patch).not.toHaveProperty('cinemaDuration');
    expect(decideCinemaState({ videoUrl: LINK, duration: 'x' }, ctx)?.patch).not.toHaveProperty('cinemaDuration');
  });

  it('applies only the channel of the call while in one, else the chosen channel', () => {
    expect(decideCinemaState({ channelId: 'v9', videoUrl: LINK }, ctx)).toBeNull();
    expect(decideCinemaState({ channelId: 'v9', videoUrl: LINK }, { ...ctx, stageChannelId: 'v9' })).toBeNull();
    expect(decideCinemaState({ channelId: 'v9', videoUrl: LINK }, { ...ctx, connected: false })).toBeNull();
    expect(decideCinemaState({ channelId: 'v1', videoUrl: LINK }, { ...ctx, connected: false })).not.toBeNull();
    expect(decideCinemaState({ videoUrl: LINK }, { ...ctx, connected: false, stageChannelId: null })).not.toBeNull();
  });

  it('ignores a hostile link and says so, leaving the shown video as it is', () => {
    for (const videoUrl of ['javascript:alert(1)', 'http://x.example/a.mp4', 'https://[::1]/a.mp4', 'https://10.0.0.1/a.mp4']) {
      expect(decideCinemaState({ channelId: 'v1', videoUrl, isPlaying: true }, ctx)).toEqual({
        patch: { cinemaError: TEXT_RECEIVED_REFUSED },
        open: null,
      });
    }
  });

  it('an empty link ends watch-together without opening anything', () => {
    const d = decideCinemaState({ channelId: 'v1', videoUrl: '' }, { ...ctx, active: true, videoUrl: LINK });
    expect(d?.patch.cinemaActive).toBe(false);
    expect(d?.open).toBeNull();
  });
});

describe('applyCinemaState on the stores', () => {
  beforeEach(() => {
    resetVoiceStore();
    resetNavStore();
  });

  it('a new link opens the stage on its channel; a new position of the same link does not', () => {
    setNavStore({ activeChannelKind: 'text' } as never);
    setVoiceStore('stageChannelId', 'v1');
    setVoiceStore('telemetry', 'connected', false);
    applyCinemaState({ channelId: 'v1', videoUrl: LINK, hostName: 'Ali' });
    expect(voiceStore.cinemaActive).toBe(true);
    expect(voiceStore.forceExpandStage).toBe(true);
    expect(voiceStore.cinemaHostName).toBe('Ali');
    expect(navStore.activeChannelKind).toBe('voice');

    setVoiceStore('forceExpandStage', false);
    setNavStore('activeChannelKind', 'text' as never);
    applyCinemaState({ channelId: 'v1', videoUrl: LINK, currentTime: 30 });
    expect(voiceStore.cinemaCurrentTime).toBe(30);
    expect(voiceStore.forceExpandStage).toBe(false);
    expect(navStore.activeChannelKind).toBe('text');
    expect(voiceStore.cinemaHostName).toBe('أحد الأعضاء');
  });

  it('a new video for another channel is not shown in a call and keeps the room this client is in', () => {
    setVoiceStore({ stageChannelId: 'v1', callChannelId: 'v1' });
    setVoiceStore('telemetry', 'connected', true);
    applyCinemaState({ channelId: 'v2', videoUrl: LINK });
    expect(voiceStore.cinemaActive).toBe(false);
    expect(voiceStore.stageChannelId).toBe('v1');
  });

  it('a refused state keeps the running video and shows the refusal', () => {
    setVoiceStore('stageChannelId', 'v1');
    applyCinemaState({ channelId: 'v1', videoUrl: LINK, currentTime: 12 });
    applyCinemaState({ channelId: 'v1', videoUrl: 'https://127.0.0.1/x.mp4', currentTime: 99 });
    expect(voiceStore.cinemaVideoUrl).toBe(LINK);
    expect(voiceStore.cinemaCurrentTime).toBe(12);
    expect(voiceStore.cinemaError).toBe(TEXT_RECEIVED_REFUSED);
  });

  it.each([null, undefined, 'x', 5])('ignores %s', (v) => {
    applyCinemaState(v);
    expect(voiceStore.cinemaActive).toBe(false);
  });
});

describe('local change', () => {
  let frames: Array<{ type: string; payload: unknown }>;
  beforeEach(() => {
    resetVoiceStore();
    resetNavStore();
    resetUserStore();
    frames = [];
    vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation((f) => void frames.push(f));
  });
  afterEach(() => vi.restoreAllMocks());

  it('without a channel nothing changes and nothing is sent', () => {
    syncCinema(LINK, 0, true, 0);
    expect(voiceStore.cinemaActive).toBe(false);
    expect(frames).toEqual([]);
  });

  it('stores the change, names the own user and sends the stored duration', () => {
    setVoiceStore('stageChannelId', 'v1');
    setUserStore('currentUser', { id: 'u1', username: 'sara', displayName: 'Sara' } as never);
    setVoiceStore('cinemaDuration', 200);
    syncCinema(LINK, -5, true, 0);
    expect(voiceStore).toMatchObject({ cinemaActive: true, cinemaCurrentTime: 0, cinemaHostId: 'u1', cinemaHostName: 'Sara' });
    expect(frames).toEqual([{ type: 'client.sync_cinema', payload: { channelId: 'v1', videoUrl: LINK, currentTime: 0, isPlaying: true, duration: 200 } }]);
    syncCinema('', 0, false, 0);
    expect(voiceStore.cinemaActive).toBe(false);
    expect(frames[1].payload).toMatchObject({ videoUrl: '', currentTime: 0, isPlaying: false });
  });
});

describe('controls and keeping in step', () => {
  it.each([
    [0, '00:00'],
    [65.9, '01:05'],
    [75 * 60 + 3, '75:03'],
    [1e308, '1666:39'],
    [-1, '00:00'],
    [NaN, '00:00'],
  ])('%s s reads %s', (s, t) => expect(formatCinemaTime(s)).toBe(t));

  it('steps stay within the duration, or up to 99999 while it is unknown', () => {
    expect(stepCinemaTime(4, -10, 100)).toBe(0);
    expect(stepCinemaTime(95, 10, 100)).toBe(100);
    expect(stepCinemaTime(99995, 10, 0)).toBe(99999);
  });

  it.each([
    [{ position: 11, playing: true }, 10, true, { seek: false, play: false, pause: false }],
    [{ position: 12, playing: true }, 10, true, { seek: true, play: false, pause: false }],
    [{ position: 10, playing: false }, 10, true, { seek: false, play: true, pause: false }],
    [{ position: 10, playing: false, buffering: true }, 10, true, { seek: false, play: false, pause: false }],
    [{ position: 10, playing: true }, 10, false, { seek: false, play: false, pause: true }],
  ])('%o toward %s (play %s)', (p, target, shouldPlay, want) => {
    expect(stepDecision(p, target, shouldPlay)).toEqual(want);
  });
});
