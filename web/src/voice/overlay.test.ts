import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetNavStore, setNavStore } from '../community/nav';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { emptyTelemetry } from './room';
import * as voice from './voice';
import {
  buildOverlayState,
  clampOverlayPosition,
  closeOverlayChannel,
  createOverlayClient,
  defaultOverlayPosition,
  overlayPlace,
  type Box,
  handleOverlayCommand,
  initialOverlayState,
  listenOverlayCommands,
  OVERLAY_CHANNEL,
  parseOverlayMessage,
  publishOverlayState,
  type OverlayState,
} from './overlay';

beforeEach(() => {
  voice.resetVoiceStore();
  resetNavStore();
  resetUserStore();
});
afterEach(() => {
  closeOverlayChannel();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('overlay messages', () => {
  it.each([
    [null, null],
    ['request-state', null],
    [[{ type: 'toggle-mic' }], null],
    [{ type: 'other' }, null],
    [{ type: 'state-update' }, null],
    [{ type: 'state-update', payload: 'x' }, null],
    [{ type: 'state-update', payload: [1] }, null],
    [{ type: 'state-update', payload: null }, null],
    [{ type: 'toggle-mic', payload: 1 }, { type: 'toggle-mic' }],
    [{ type: 'dock-overlay' }, { type: 'dock-overlay' }],
  ])('%j → %j', (data, want) => {
    expect(parseOverlayMessage(data)).toEqual(want);
  });

  it('reads a received state field by field', () => {
    const m = parseOverlayMessage({
      type: 'state-update',
      payload: { connected: 'yes', rttMs: '40', participants: [{ identity: 'u2', displayName: 'Omar', isSpeaking: true }, 'junk'], pinned: false },
    });
    expect(m).toEqual({
      type: 'state-update',
      payload: {
        ...initialOverlayState(),
        connected: false,
        rttMs: 40,
        participants: [{ identity: 'u2', displayName: 'Omar', isSpeaking: true, isMuted: false, avatarColor: undefined }],
        pinned: false,
      },
    });
  });
});

describe('dragging', () => {
  it.each([
    [-50, -50, { left: 10, top: 10 }],
    [500, 400, { left: 500, top: 400 }],
    [2000, 2000, { left: 1024 - 260, top: 768 - 300 }],
    // A window narrower than the panel keeps the 10 px edge.
    [100, 100, { left: 10, top: 10 }, 200, 200],
  ])('(%s, %s) → %j', (x, y, want, w = 1024, h = 768) => {
    expect(clampOverlayPosition(x, y, w, h)).toEqual(want);
  });

  it.each([
    // The default window: below the stage's headers (their buttons end near 182 px with a stream bar).
    [1240, 820, { left: 20, top: 220 }],
    [1920, 1080, { left: 20, top: 220 }],
    // A short window keeps the panel's 300 px inside; a tiny one the 10 px edge.
    [900, 480, { left: 20, top: 180 }],
    [200, 200, { left: 10, top: 10 }],
  ])('first shown in a %s × %s window at %j', (w, h, want) => {
    expect(defaultOverlayPosition(w, h)).toEqual(want);
  });

  // Left to right, the rail and the channel list (72 + 240 px) hold the left edge: the panel
  // starts at the right one, clear of them.
  it.each([
    [1240, 820, { left: 980, top: 220 }],
    [1920, 1080, { left: 1660, top: 220 }],
  ])('left to right, first shown in a %s × %s window at %j, clear of the channel list', (w, h, want) => {
    const at = defaultOverlayPosition(w, h, false);
    expect(at).toEqual(want);
    expect(at.left).toBeGreaterThan(72 + 240);
  });
});

describe('the place of the panel until it is dragged', () => {
  const PANEL = { width: 240, height: 150 };
  const covers = (at: { left: number; top: number }, boxes: Box[]) =>
    boxes.filter((b) => at.left < b.left + b.width && b.left < at.left + PANEL.width && at.top < b.top + b.height && b.top < at.top + PANEL.height);
  // A 900 x 640 window: the stage's two tiles in a row (their volume sliders near their bottoms),
  // its bar of buttons, the channel list and its rows; or the text chat beside the member list.
  const stage = (rtl: boolean): Box[] => {
    const x = (left: number, width: number) => (rtl ? 900 - left - width : left);
    return [
      { left: x(312 + 24, 264), top: 236, width: 264, height: 16 },
      { left: x(312 + 300, 264), top: 236, width: 264, height: 16 },
      { left: x(312 + 150, 300), top: 580, width: 300, height: 40 },
      { left: x(0, 312), top: 36, width: 312, height: 604 },
    ];
  };
  const chat = (rtl: boolean): Box[] => {
    const x = (left: number, width: number) => (rtl ? 900 - left - width : left);
    return [
      { left: x(0, 312), top: 36, width: 312, height: 604 },
      ...Array.from({ length: 12 }, (_, i) => ({ left: x(660, 232), top: 80 + 44 * i, width: 232, height: 40 })),
      { left: x(312, 348), top: 36, width: 348, height: 48 },
      { left: x(312, 348), top: 580, width: 348, height: 56 },
    ];
  };
  it.each<[string, boolean, Box[]]>([
    ['over the stage, right to left', true, stage(true)],
    ['over the stage, left to right', false, stage(false)],
    ['over the text chat, right to left', true, chat(true)],
    ['over the text chat, left to right', false, chat(false)],
  ])('covers no control %s, within the window', (_case, rtl, boxes) => {
    // The panel's size as the page measures it: a rectangle whose sides are read through its prototype.
    const at = overlayPlace(900, 640, rtl, new DOMRect(0, 0, PANEL.width, PANEL.height), boxes);
    expect(covers(at, boxes)).toEqual([]);
    expect(clampOverlayPosition(at.left, at.top, 900, 640)).toEqual(at);
  });

  it('stays where it is while that covers nothing, and goes nearest its first spot when something comes under it', () => {
    const keep = { left: 300, top: 300 };
    expect(overlayPlace(1240, 820, true, PANEL, [], keep)).toBe(keep);
    expect(overlayPlace(1240, 820, true, PANEL, [{ left: 350, top: 350, width: 10, height: 10 }], keep)).toEqual(defaultOverlayPosition(1240, 820));
    // A slider just under the first spot: the panel moves the least way clear of it.
    const slider = { left: 0, top: 230, width: 400, height: 16 };
    expect(overlayPlace(1240, 820, true, PANEL, [slider])).toEqual({ left: 20, top: 250 });
  });

  it('keeps its first spot when no spot is free, and a spot outside the window is not kept', () => {
    expect(overlayPlace(900, 640, true, PANEL, [{ left: 0, top: 0, width: 900, height: 640 }])).toEqual(defaultOverlayPosition(900, 640));
    expect(overlayPlace(900, 640, true, PANEL, [], { left: 800, top: 100 })).toEqual(defaultOverlayPosition(900, 640));
  });
});

describe('main window', () => {
  it('builds the state from the call, with member colours', () => {
    setUserStore('currentUser', { id: 'u1', username: 'sara', displayName: 'Sara', avatarColor: '#112233' } as never);
    setNavStore({
      channels: [{ id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice' }] as never,
      members: [{ userId: 'u2', username: 'omar', avatarColor: '#445566' }] as never,
    });
    voice.setVoiceStore('stageChannelId', 'v1');
    voice.setVoiceStore('telemetry', {
      ...emptyTelemetry(),
      connected: true,
      micEnabled: true,
      rttMs: 33,
      participants: [
        { identity: 'u1', displayName: 'Sara', isSpeaking: true, isMuted: false },
        { identity: 'omar', displayName: 'Omar', isSpeaking: false, isMuted: true },
        { identity: 'x', displayName: 'X', isSpeaking: false, isMuted: false },
      ] as never,
    });
    expect(buildOverlayState()).toEqual({
      channelName: 'lounge',
      connected: true,
      reconnecting: false,
      micEnabled: true,
      deafened: false,
      rttMs: 33,
      participants: [
        { identity: 'u1', displayName: 'Sara', isSpeaking: true, isMuted: false, avatarColor: '#112233' },
        { identity: 'omar', displayName: 'Omar', isSpeaking: false, isMuted: true, avatarColor: '#445566' },
        { identity: 'x', displayName: 'X', isSpeaking: false, isMuted: false, avatarColor: undefined },
      ],
      pinned: true,
    });
  });

  it('runs the four commands', () => {
    const mic = vi.spyOn(voice, 'toggleMicrophone').mockResolvedValue();
    const deaf = vi.spyOn(voice, 'toggleDeafenState').mockResolvedValue();
    handleOverlayCommand({ type: 'toggle-mic' });
    handleOverlayCommand({ type: 'toggle-deafen' });
    handleOverlayCommand({ type: 'dock-overlay' });
    handleOverlayCommand({ type: 'state-update', payload: {} });
    expect(mic).toHaveBeenCalledTimes(1);
    expect(deaf).toHaveBeenCalledTimes(1);
    expect(voice.voiceStore.overlayVisible).toBe(true);
  });

  it('without a broadcast channel nothing is sent and the remover does nothing', () => {
    vi.stubGlobal('BroadcastChannel', undefined);
    const off = listenOverlayCommands();
    expect(() => off()).not.toThrow();
    expect(() => publishOverlayState()).not.toThrow();
    expect(() => createOverlayClient(() => {}).toggleMic()).not.toThrow();
  });
});

describe('between the two windows', () => {
  const settle = () => new Promise((r) => setTimeout(r, 30));

  it('the overlay asks once, receives the state and sends its presses', async () => {
    const seen: unknown[] = [];
    const main = new BroadcastChannel(OVERLAY_CHANNEL);
    main.onmessage = (e) => {
      seen.push(e.data);
      if (e.data?.type === 'request-state') main.postMessage({ type: 'state-update', payload: { ...initialOverlayState(), connected: true } });
    };
    const states: OverlayState[] = [];
    const client = createOverlayClient((s) => states.push(s));
    await settle();
    expect(states).toEqual([{ ...initialOverlayState(), connected: true }]);
    client.toggleMic();
    client.dockOverlay();
    await settle();
    expect(seen).toEqual([{ type: 'request-state' }, { type: 'toggle-mic' }, { type: 'dock-overlay' }]);
    client.destroy();
    main.postMessage({ type: 'state-update', payload: initialOverlayState() });
    await settle();
    expect(states).toHaveLength(1);
    main.close();
  });

  it('the main window answers a request and stops after the remover', async () => {
    const overlay = new BroadcastChannel(OVERLAY_CHANNEL);
    const got: unknown[] = [];
    overlay.onmessage = (e) => got.push(e.data);
    const off = listenOverlayCommands();
    overlay.postMessage({ type: 'request-state' });
    await settle();
    expect(got).toEqual([{ type: 'state-update', payload: buildOverlayState() }]);
    off();
    overlay.postMessage({ type: 'request-state' });
    await settle();
    expect(got).toHaveLength(1);
    overlay.close();
  });
});
