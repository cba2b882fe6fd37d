import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { flush, installBridge, removeBridge } from '../test/fakes';
import { resetUiStore, setUiStore } from '../core/stores/ui';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { resetNavStore, setNavStore } from '../community/nav';
import { emptyTelemetry } from './room';
import { resetVoiceStore, setVoiceStore, voiceStore } from './voice';
import { removeVoiceParticipant, setChannelParticipants, setInitialVoiceStates, updateVoiceParticipant, voiceParticipants } from './participants';
import { ScreenSharePicker, VoiceStageView } from './views';
import { performanceStripText } from './views/performance-strip';
import { TEXT_EXIT_FULLSCREEN } from './views/stage-video';
import { VoiceChannelRow } from './views/voice-channel-row';
import * as share from './share';

const SOURCES = [
  { id: 'screen:0', name: 'Screen 1', kind: 'screen', appName: '', width: 1920, height: 1080, thumbnail: '' },
  { id: 'window:7', name: '<b>Editor</b>', kind: 'window', appName: 'code', width: 800, height: 600, thumbnail: '' },
];

beforeEach(() => {
  resetUiStore();
  resetUserStore();
  resetNavStore();
  resetVoiceStore();
});
afterEach(() => {
  cleanup();
  removeBridge();
  vi.restoreAllMocks();
});

describe('screen-share picker', () => {
  it('chooses the first monitor, switches tabs, reads sizes and names as text, and says the whole screen is shared', async () => {
    const bridge = installBridge({ get_desktop_sources: () => SOURCES });
    setVoiceStore('showScreenShareModal', true);
    render(() => <ScreenSharePicker />);
    await flush();
    expect(screen.getByTestId('whole-screen-note').textContent).toContain('شاشتك كاملة');
    expect(screen.getByTestId('source-screen:0').className).toContain('border-accent');
    expect(screen.getByTestId('source-screen:0').textContent).toContain('1920x 1080');
    // no system-audio choice where the engine cannot capture it
    expect(screen.queryByText(/System Audio/)).toBeNull();
    fireEvent.click(screen.getByText('النوافذ والتطبيقات (1)'));
    const card = screen.getByTestId('source-window:7');
    expect(card.className).toContain('border-accent');
    expect(card.textContent).toContain('<b>Editor</b>');
    expect(card.querySelector('b')).toBeNull();
    fireEvent.click(screen.getByText('الشاشات (1)'));
    expect(screen.getByTestId('source-screen:0').className).toContain('border-accent');
    // opening again loads again and keeps the choice
    setVoiceStore('showScreenShareModal', false);
    setVoiceStore('showScreenShareModal', true);
    await flush();
    expect(bridge.calls.filter((c) => c.name === 'get_desktop_sources')).toHaveLength(2);
  });

  it('with the shell capture it names the chosen source and drops a choice that has gone', async () => {
    vi.spyOn(share.nativeCapture, 'available').mockReturnValue(true);
    vi.spyOn(share, 'startScreenSharing').mockResolvedValue();
    const bridge = installBridge({ get_desktop_sources: () => SOURCES });
    setVoiceStore('showScreenShareModal', true);
    render(() => <ScreenSharePicker />);
    await flush();
    expect(screen.queryByTestId('whole-screen-note')).toBeNull();
    expect(screen.getByTestId('chosen-source-note').textContent).toContain('«Screen 1»');
    fireEvent.click(screen.getByText('النوافذ والتطبيقات (1)'));
    // A window title is text, never markup.
    expect(screen.getByTestId('chosen-source-note').textContent).toContain('«<b>Editor</b>»');
    expect(screen.getByTestId('chosen-source-note').querySelector('b')).toBeNull();
    // The window closes before the picker opens again: the first listed source is chosen instead.
    bridge.handlers.get_desktop_sources = () => [SOURCES[0]];
    setVoiceStore('showScreenShareModal', false);
    setVoiceStore('showScreenShareModal', true);
    await flush();
    expect(screen.getByTestId('chosen-source-note').textContent).toContain('«Screen 1»');
    fireEvent.click(screen.getByTestId('go-live'));
    expect(voiceStore.selectedSourceId).toBe('screen:0');
    // Nothing listed (no X server): no source is passed on, so the engine's capture is used.
    bridge.handlers.get_desktop_sources = () => [];
    setVoiceStore('showScreenShareModal', true);
    await flush();
    expect(screen.getByTestId('whole-screen-note')).toBeTruthy();
    fireEvent.click(screen.getByTestId('go-live'));
    expect(voiceStore.selectedSourceId).toBeNull();
  });

  it.each([
    ['ar', '1080p @ 60fps (بث ألعاب سلس مع صوت)'],
    ['en', '1080p @ 60fps (Smooth 60fps Gaming + Audio)'],
  ])('lists the profiles in %s', async (locale, label) => {
    setUiStore({ locale: locale as 'ar' | 'en' });
    setVoiceStore('showScreenShareModal', true);
    render(() => <ScreenSharePicker />);
    const select = screen.getByTestId('share-profile') as HTMLSelectElement;
    expect([...select.options].find((o) => o.value === '1080p60')?.textContent).toBe(label);
  });
});

describe('voice channel row', () => {
  const chan = { id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice' } as never;

  it('lists the channel participants, else the own user alone while connected', () => {
    setUserStore('currentUser', { id: 'u1', username: 'sara', displayName: 'Sara' } as never);
    setChannelParticipants('v1', [{ userId: 'u2', username: 'ali', displayName: '', muted: true, deafened: false, speaking: true }]);
    const { unmount } = render(() => <VoiceChannelRow chan={chan} isSelected={false} isConnected={false} isConnecting={false} />);
    expect(screen.getByTestId('voice-participant-u2').textContent).toContain('ali');
    expect(screen.getByTestId('voice-participant-u2').getAttribute('data-muted')).toBe('true');
    unmount();
    setChannelParticipants('v1', []);
    setVoiceStore('telemetry', { ...emptyTelemetry(), connected: true, micEnabled: false });
    render(() => <VoiceChannelRow chan={chan} isSelected isConnected isConnecting={false} />);
    expect(screen.getByTestId('voice-participant-u1').textContent).toContain('Sara');
    expect(screen.getByTestId('voice-participant-u1').getAttribute('data-muted')).toBe('true');
    expect(screen.getByTestId('voice-connected-badge')).toBeTruthy();
  });
});

describe('a voice channel of thousands', () => {
  const chan = { id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice' } as never;
  const states = (n: number, channelId = 'v1') => Array.from({ length: n }, (_, i) => ({ channelId, userId: `p${i}`, displayName: `P${i}` }));
  const lines = () => [...document.querySelectorAll('[data-testid^=voice-participant-]')].map((el) => el.getAttribute('data-testid')!.slice(18));

  it.each<[string, { from: number; to: number } | undefined, string, string, number]>([
    // 24 px a line under the row's 36 px button.
    ['the row at the top of the view', { from: 0, to: 1156 }, 'p0', 'p46', 47],
    ['the view far down the row', { from: 36 + 24 * 5000, to: 36 + 24 * 5040 }, 'p5000', 'p5039', 40],
    ['no view given: the first screen of it', undefined, 'p0', 'p33', 34],
  ])('lists them all, and draws the lines of %s', (_case, seen, first, last, count) => {
    setInitialVoiceStates(states(10_000));
    render(() => <VoiceChannelRow chan={chan} isSelected={false} isConnected={false} isConnecting={false} seen={seen && (() => seen)} />);
    const row = screen.getByTestId('voice-channel-v1');
    expect(row.getAttribute('data-participant-count')).toBe('10000');
    const drawn = lines();
    expect([drawn[0], drawn.at(-1), drawn.length]).toEqual([first, last, count]);
  });

  it('a move changes only the lists it leaves and joins, and keeps the drawn lines of the others', () => {
    setInitialVoiceStates([
      ...states(5000, 'v1'),
      ...states(3, 'v2').map((s, i) => ({ ...s, userId: `q${i}` })),
      ...states(2, 'v3').map((s, i) => ({ ...s, userId: `r${i}` })),
    ]);
    render(() => <VoiceChannelRow chan={chan} isSelected={false} isConnected={false} isConnecting={false} />);
    const before = { ...voiceParticipants.byChannel };
    const p1 = screen.getByTestId('voice-participant-p1');
    updateVoiceParticipant('v2', { userId: 'p0', displayName: 'P0' });
    expect(voiceParticipants.byChannel.v3).toBe(before.v3);
    expect([voiceParticipants.byChannel.v1.length, voiceParticipants.byChannel.v2.map((p) => p.userId)]).toEqual([4999, ['q0', 'q1', 'q2', 'p0']]);
    expect(screen.queryByTestId('voice-participant-p0')).toBeNull();
    expect(screen.getByTestId('voice-participant-p1')).toBe(p1);
    const v1 = voiceParticipants.byChannel.v1;
    removeVoiceParticipant('q1');
    expect(voiceParticipants.byChannel.v1).toBe(v1);
    expect(voiceParticipants.byChannel.v2.map((p) => p.userId)).toEqual(['q0', 'q2', 'p0']);
    // A user listed nowhere changes nothing; the room's own view replaces its channel's list.
    const now = { ...voiceParticipants.byChannel };
    removeVoiceParticipant('nobody');
    expect(voiceParticipants.byChannel).toEqual(now);
    setChannelParticipants('v3', [{ userId: 'r0', username: 'r0', displayName: 'R0', muted: false, deafened: false, speaking: true }]);
    updateVoiceParticipant(null, { userId: 'r0' });
    expect(voiceParticipants.byChannel.v3).toEqual([]);
  });
});

describe('names on the stage', () => {
  it('a long name of one word ends within its card, and a name that begins with a bidi control keeps its avatar letter', () => {
    const person = (identity: string, displayName: string) => ({
      identity,
      displayName,
      isSpeaking: false,
      isMuted: false,
      isLocal: false,
      volume: 100,
      hasScreenShare: false,
    });
    setNavStore('activeChannelKind', 'voice');
    setVoiceStore({ stageChannelId: 'v1', callChannelId: 'v1' });
    setVoiceStore('telemetry', { ...emptyTelemetry(), connected: true, participants: [person('a', 'x'.repeat(64)), person('b', '\u202bسارة')] });
    render(() => <VoiceStageView />);
    const [long, bidi] = screen.getAllByTestId('stage-participant-name').map((el) => el.querySelector('bdi')!);
    // The name box may shrink below its text and cut it with an ellipsis, inside a card that may shrink too.
    expect(long.className.split(' ')).toEqual(expect.arrayContaining(['min-w-0', 'truncate']));
    expect(long.title).toBe('x'.repeat(64));
    expect(screen.getByTestId('stage-participant-a').className.split(' ')).toContain('min-w-0');
    expect(bidi.textContent).toBe('\u202bسارة');
    expect(screen.getByTestId('stage-participant-b').querySelector('span.rounded-full span')?.textContent).toBe('س');
  });
});

describe('stage fullscreen', () => {
  let shown: Element | null = null;
  beforeEach(() => {
    shown = null;
    Object.defineProperty(document, 'fullscreenElement', { configurable: true, get: () => shown });
    document.exitFullscreen = vi.fn(async () => {
      shown = null;
      document.dispatchEvent(new Event('fullscreenchange'));
    });
  });
  afterEach(() => {
    Reflect.deleteProperty(document, 'fullscreenElement');
    Reflect.deleteProperty(document, 'exitFullscreen');
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
    ['its own button', () => fireEvent.click(screen.getByTestId('stage-exit-fullscreen'))],
  ])('is left with %s', async (_how, leave) => {
    setNavStore({ activeChannelKind: 'voice', channels: [{ id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice' }] } as never);
    setVoiceStore({
      stageChannelId: 'v1',
      callChannelId: 'v1',
      watchedStreamIdentity: 'ali',
      forceExpandStage: true,
      telemetry: { ...emptyTelemetry(), connected: true, activeStreams: [{ id: 'ali:screen', identity: 'ali', displayName: 'Ali', isLocal: false }] },
    });
    render(() => <VoiceStageView />);
    // The control bar lies outside the box that fills the screen.
    expect(screen.queryByTestId('stage-exit-fullscreen')).toBeNull();
    shown = screen.getByTestId('stage-box');
    document.dispatchEvent(new Event('fullscreenchange'));
    await flush();
    const button = screen.getByTestId('stage-exit-fullscreen');
    expect(shown.contains(button)).toBe(true);
    expect(button.getAttribute('aria-label')).toBe(TEXT_EXIT_FULLSCREEN);
    leave();
    await flush();
    expect(document.exitFullscreen).toHaveBeenCalledTimes(1);
    expect(shown).toBeNull();
    expect(screen.queryByTestId('stage-exit-fullscreen')).toBeNull();
  });
});

describe('performance strip', () => {
  it.each([
    [{ actualFps: 0, rttMs: 0 }, { cpuPercent: 0 }, 'FPS — • GPU — • CPU — • PING —'],
    [{ actualFps: 59, rttMs: 12 }, { cpuPercent: 12.6 }, 'FPS 59 • GPU — • CPU 13% • PING 12ms'],
  ])('%j %j', (t, perf, text) => {
    expect(performanceStripText(t, perf)).toBe(text);
  });
});

it('the store starts with the call defaults', () => {
  expect([voiceStore.selectedProfile, voiceStore.selectedCodec, voiceStore.includeSystemAudio]).toEqual(['1080p60', 'h264', true]);
});
