import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { apiClient } from '../core/api';
import { resetNavStore } from '../community/nav';
import { resetVoiceStore, setVoiceStore, voiceStore } from './voice';
import { CinemaPanel } from './views/cinema-panel';
import { CinemaDialog, openCinemaDialog } from './views/cinema-dialog';
import { loadPlayerApi, TEXT_EMBED_DISABLED } from './views/platform-player';
import { applyCinemaState, TEXT_LINK_REFUSED } from './cinema';

interface FakePlayer {
  calls: unknown[][];
  state: number;
  muted: boolean;
  position: number;
  getCurrentTime(): number;
}
const fake = () => (window as unknown as { YT: { Player: { instances: FakePlayer[] } } }).YT.Player;
const last = () => fake().instances[fake().instances.length - 1];
const ID = 'dQw4w9WgXcQ';
const PLATFORM = `https://youtu.be/${ID}`;

let frames: Array<{ type: string; payload: Record<string, unknown> }>;

beforeAll(async () => {
  // The stand-in script the local service serves; read from disk here.
  const fsName: string = 'node:fs';
  const { readFileSync } = await import(/* @vite-ignore */ fsName);
  const source = String(readFileSync('../shared/testing/fake-player-api.js'));
  // The page installs the ready callback first, as with the real script.
  const ready = loadPlayerApi('about:blank');
  new Function(source)();
  await ready;
});
beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  resetVoiceStore();
  resetNavStore();
  setVoiceStore('stageChannelId', 'v1');
  frames = [];
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation((f) => void frames.push(f as never));
  (window as unknown as { fakePlayerBlocksSound?: boolean }).fakePlayerBlocksSound = false;
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function startPlatform(fields: Partial<typeof voiceStore> = {}) {
  setVoiceStore({ cinemaActive: true, cinemaVideoUrl: PLATFORM, cinemaIsPlaying: true, ...fields });
  render(() => <CinemaPanel />);
  await vi.advanceTimersByTimeAsync(100);
  return last();
}

describe('platform player', () => {
  it('loads the video with the player settings, seeks to the shared position and plays', async () => {
    const p = await startPlatform({ cinemaCurrentTime: 42 });
    expect(p.calls).toEqual([['seekTo', 42], ['playVideo']]);
    expect(p.state).toBe(1);
    expect(voiceStore.cinemaDuration).toBe(300);
    expect(voiceStore.cinemaLoading).toBe(false);
  });

  it('is left alone 1 s off the shared position and moved when 2 s off', async () => {
    const p = await startPlatform();
    p.calls.length = 0;
    setVoiceStore({ cinemaCurrentTime: p.getCurrentTime() + 1, cinemaLastSyncedAt: 1 });
    expect(p.calls.filter((c) => c[0] === 'seekTo')).toEqual([]);
    setVoiceStore({ cinemaCurrentTime: p.getCurrentTime() + 2, cinemaLastSyncedAt: 2 });
    expect(p.calls.filter((c) => c[0] === 'seekTo')).toHaveLength(1);
    setVoiceStore({ cinemaIsPlaying: false, cinemaLastSyncedAt: 3 });
    expect(p.state).toBe(2);
  });

  it('starts muted and says so when playing does not start within the grace time', async () => {
    (window as unknown as { fakePlayerBlocksSound: boolean }).fakePlayerBlocksSound = true;
    const p = await startPlatform();
    expect(p.state).not.toBe(1);
    await vi.advanceTimersByTimeAsync(1600);
    expect(p.muted).toBe(true);
    expect(p.state).toBe(1);
    expect(voiceStore.cinemaNeedsUserUnmute).toBe(true);
    fireEvent.click(screen.getByTestId('cinema-unmute'));
    expect(voiceStore.cinemaNeedsUserUnmute).toBe(false);
  });

  it('shows the platform refusal', async () => {
    setVoiceStore({ cinemaActive: true, cinemaVideoUrl: 'https://youtu.be/err150aaaaa', cinemaIsPlaying: true });
    render(() => <CinemaPanel />);
    await vi.advanceTimersByTimeAsync(100);
    expect(screen.getByTestId('cinema-error').textContent).toBe(TEXT_EMBED_DISABLED);
  });

  it('the seek bar sends on release only; end for everyone sends an empty link and destroys the player', async () => {
    const p = await startPlatform({ cinemaDuration: 300 });
    const bar = screen.getByTestId('cinema-seek') as HTMLInputElement;
    for (const v of ['50', '60', '70']) {
      bar.value = v;
      fireEvent.input(bar);
    }
    expect(frames.filter((f) => f.type === 'client.sync_cinema')).toHaveLength(0);
    fireEvent.change(bar);
    expect(frames.map((f) => f.payload.currentTime)).toEqual([70]);
    expect(p.calls).toContainEqual(['seekTo', 70]);

    fireEvent.click(screen.getByTestId('cinema-end'));
    expect(frames[1].payload).toEqual({ channelId: 'v1', videoUrl: '', currentTime: 0, isPlaying: false, duration: 300 });
    expect(voiceStore.cinemaActive).toBe(false);
    expect(document.querySelector('[data-fake-player]')).toBeNull();
  });

  it('a shared position past the end shows as the end of the video', async () => {
    await startPlatform({ cinemaIsPlaying: false });
    expect(voiceStore.cinemaDuration).toBe(300);
    applyCinemaState({ channelId: 'v1', videoUrl: PLATFORM, currentTime: 1e308, isPlaying: false });
    await vi.advanceTimersByTimeAsync(10);
    expect(screen.getByTestId('cinema-time').textContent).toBe('05:00');
    expect(screen.getByTestId('cinema-duration').textContent).toBe('05:00');
  });

  it('back and forward go through the shared state', async () => {
    await startPlatform({ cinemaDuration: 0, cinemaCurrentTime: 4, cinemaIsPlaying: false });
    fireEvent.click(screen.getByTestId('cinema-back'));
    expect(voiceStore.cinemaCurrentTime).toBe(0);
    fireEvent.click(screen.getByTestId('cinema-forward'));
    expect(frames.map((f) => f.payload.currentTime)).toEqual([0, 10]);
    fireEvent.click(screen.getByTestId('cinema-play'));
    expect(frames[2].payload.isPlaying).toBe(true);
  });
});

describe('direct video', () => {
  it('plays in a video element and shows its error', async () => {
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue();
    setVoiceStore({ cinemaActive: true, cinemaVideoUrl: 'https://cdn.example.com/a.mp4', cinemaIsPlaying: true });
    render(() => <CinemaPanel />);
    const v = screen.getByTestId('cinema-video') as HTMLVideoElement;
    expect(v.getAttribute('src')).toBe('https://cdn.example.com/a.mp4');
    fireEvent.error(v);
    expect(screen.getByTestId('cinema-error')).toBeTruthy();
  });

  it('a refused play is retried muted and marked', async () => {
    let n = 0;
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => (n++ === 0 ? Promise.reject(new Error('NotAllowed')) : Promise.resolve()));
    vi.spyOn(HTMLMediaElement.prototype, 'paused', 'get').mockReturnValue(true);
    setVoiceStore({ cinemaActive: true, cinemaVideoUrl: 'https://cdn.example.com/a.mp4', cinemaIsPlaying: true });
    render(() => <CinemaPanel />);
    setVoiceStore('cinemaLastSyncedAt', 5);
    await vi.advanceTimersByTimeAsync(0);
    expect(voiceStore.cinemaNeedsUserUnmute).toBe(true);
    expect((screen.getByTestId('cinema-video') as HTMLVideoElement).muted).toBe(true);
  });
});

describe('start dialog', () => {
  it('refuses a bad link and stays open; a good one starts playing for everyone', async () => {
    render(() => <CinemaDialog />);
    openCinemaDialog();
    await vi.advanceTimersByTimeAsync(0);
    const field = screen.getByTestId('cinema-link') as HTMLInputElement;
    fireEvent.input(field, { target: { value: 'http://cdn.example.com/a.mp4' } });
    fireEvent.click(screen.getByTestId('cinema-start'));
    expect(screen.getByTestId('cinema-dialog-error').textContent).toBe(TEXT_LINK_REFUSED);
    expect(frames).toEqual([]);
    fireEvent.input(field, { target: { value: `  ${PLATFORM} ` } });
    fireEvent.click(screen.getByTestId('cinema-start'));
    expect(frames).toEqual([{ type: 'client.sync_cinema', payload: { channelId: 'v1', videoUrl: PLATFORM, currentTime: 0, isPlaying: true, duration: 0 } }]);
    expect(voiceStore.cinemaError).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.queryByTestId('cinema-link')).toBeNull();
  });
});
