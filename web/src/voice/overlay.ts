// The overlay channel between the main window and the desktop overlay window:
// the main window publishes its call state, the overlay window sends button presses back.
import { memberByIdentity } from '../community/nav';
import type { Channel } from '@shared/records';
import { userStore } from '../core/stores/user';
import { callShown } from './store';
import { callChannel, connectedChannelId, setVoiceStore, stageChannel, toggleDeafenState, toggleMicrophone, voiceStore } from './voice';

export const OVERLAY_CHANNEL = 'qorvel-overlay-sync';
export const TEXT_OVERLAY_TITLE = 'تراكب قورفل';

export interface OverlayParticipant {
  identity: string;
  displayName: string;
  isSpeaking: boolean;
  isMuted: boolean;
  avatarColor?: string;
}

export interface OverlayState {
  channelName: string;
  connected: boolean;
  /** In the call while its room reconnects (not connected meanwhile). */
  reconnecting: boolean;
  micEnabled: boolean;
  deafened: boolean;
  rttMs: number;
  participants: OverlayParticipant[];
  pinned: boolean;
}

export type OverlayMessage = { type: 'state-update'; payload: OverlayState } | { type: 'request-state' | 'toggle-mic' | 'toggle-deafen' | 'dock-overlay' };

const COMMANDS = new Set(['request-state', 'toggle-mic', 'toggle-deafen', 'dock-overlay']);

export function initialOverlayState(): OverlayState {
  return {
    channelName: TEXT_OVERLAY_TITLE,
    connected: false,
    reconnecting: false,
    micEnabled: false,
    deafened: false,
    rttMs: 0,
    participants: [],
    pinned: true,
  };
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A message as received: anything but an object of a known type (a state with an object payload) is null. */
export function parseOverlayMessage(data: unknown): OverlayMessage | null {
  if (!isObj(data) || typeof data.type !== 'string') return null;
  if (data.type === 'state-update') return isObj(data.payload) ? { type: 'state-update', payload: readOverlayState(data.payload) } : null;
  return COMMANDS.has(data.type) ? ({ type: data.type } as OverlayMessage) : null;
}

/** A received state with every field of its own type; what is missing takes the first displayed value. */
export function readOverlayState(p: Record<string, unknown>): OverlayState {
  const first = initialOverlayState();
  const rtt = Number(p.rttMs);
  const participants = Array.isArray(p.participants)
    ? p.participants.filter(isObj).map((x) => ({
        identity: typeof x.identity === 'string' ? x.identity : '',
        displayName: typeof x.displayName === 'string' ? x.displayName : '',
        isSpeaking: x.isSpeaking === true,
        isMuted: x.isMuted === true,
        avatarColor: typeof x.avatarColor === 'string' ? x.avatarColor : undefined,
      }))
    : [];
  return {
    channelName: typeof p.channelName === 'string' && p.channelName ? p.channelName : first.channelName,
    connected: p.connected === true,
    reconnecting: p.reconnecting === true,
    micEnabled: p.micEnabled === true,
    deafened: p.deafened === true,
    rttMs: Number.isFinite(rtt) && rtt >= 0 ? Math.round(rtt) : 0,
    participants,
    pinned: typeof p.pinned === 'boolean' ? p.pinned : first.pinned,
  };
}

/** The dragged panel's top-left corner, kept inside the window. */
export function clampOverlayPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.max(10, Math.min(x, width - 260)), top: Math.max(10, Math.min(y, height - 300)) };
}

/**
 * Where the panel first appears: at the window's left edge (the far end of the stage in
 * right-to-left), below the title bar, the stage header, the stream bar and the watch-together
 * header, whose buttons sit on that edge; so it lies over the stage's picture, never its controls.
 */
export const OVERLAY_DEFAULT_LEFT = 20;
export const OVERLAY_DEFAULT_TOP = 220;

/** In left-to-right the channel list holds the left edge: the panel starts at the right one instead. */
export function defaultOverlayPosition(width: number, height: number, rtl = true): { left: number; top: number } {
  return clampOverlayPosition(rtl ? OVERLAY_DEFAULT_LEFT : width, OVERLAY_DEFAULT_TOP, width, height);
}

/** A rectangle of the page, in pixels from the window's top-left corner. */
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The spots tried, this far apart. */
const PLACE_STEP = 10;

const overlaps = (a: Box, b: Box) => a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;

/**
 * Where the panel (of `size`) is put until the user drags it: `keep` while it is a spot where
 * the panel covers none of `controls`; else, of the spots a drag may reach, the free one nearest
 * the first spot (defaultOverlayPosition); the first spot when no spot is free.
 */
export function overlayPlace(
  width: number,
  height: number,
  rtl: boolean,
  size: { width: number; height: number },
  controls: readonly Box[],
  keep?: { left: number; top: number },
): { left: number; top: number } {
  const free = (at: { left: number; top: number }) =>
    !controls.some((c) => overlaps({ left: at.left, top: at.top, width: size.width, height: size.height }, c));
  const inWindow = (at: { left: number; top: number }) => {
    const c = clampOverlayPosition(at.left, at.top, width, height);
    return c.left === at.left && c.top === at.top;
  };
  if (keep && inWindow(keep) && free(keep)) return keep;
  const first = defaultOverlayPosition(width, height, rtl);
  const far = clampOverlayPosition(width, height, width, height);
  let best: { left: number; top: number } | null = null;
  let bestDistance = Infinity;
  for (let top = 10; top <= far.top; top += PLACE_STEP)
    for (let left = 10; left <= far.left; left += PLACE_STEP) {
      const d = Math.abs(left - first.left) + Math.abs(top - first.top);
      if (d < bestDistance && free({ left, top })) {
        best = { left, top };
        bestDistance = d;
      }
    }
  // The spot beside the far edge itself is tried too: the grid may not reach it.
  for (const at of [first, far, { left: far.left, top: first.top }, { left: first.left, top: far.top }]) {
    const d = Math.abs(at.left - first.left) + Math.abs(at.top - first.top);
    if (d < bestDistance && free(at)) {
      best = at;
      bestDistance = d;
    }
  }
  return best ?? first;
}

// ---- the channel ------------------------------------------------------------------------

let channel: BroadcastChannel | null = null;

function openChannel(): BroadcastChannel | null {
  if (channel) return channel;
  try {
    if (typeof BroadcastChannel === 'undefined') return null;
    channel = new BroadcastChannel(OVERLAY_CHANNEL);
  } catch {
    channel = null;
  }
  return channel;
}

function post(message: OverlayMessage): void {
  try {
    openChannel()?.postMessage(message);
  } catch {
    /* a closed channel loses the message */
  }
}

/** Drops the open channel (tests and the end of the page). */
export function closeOverlayChannel(): void {
  try {
    channel?.close();
  } catch {
    /* already closed */
  }
  channel = null;
}

// ---- main window --------------------------------------------------------------------------

/** The channel the overlays name: the call's while in one, else the chosen voice channel. */
export function overlayChannel(): Channel | null {
  return connectedChannelId() ? callChannel() : stageChannel();
}

/** The call's participants as both overlays list them: the own colour for the own row, else the member's. */
export function overlayParticipants(): OverlayParticipant[] {
  const me = userStore.currentUser;
  return (voiceStore.telemetry.participants ?? []).map((p) => ({
    identity: p.identity,
    displayName: p.displayName,
    isSpeaking: !!p.isSpeaking,
    isMuted: !!p.isMuted,
    avatarColor: me && (me.id === p.identity || me.username === p.identity) ? me.avatarColor : memberByIdentity(p.identity)?.avatarColor,
  }));
}

export function buildOverlayState(): OverlayState {
  const t = voiceStore.telemetry;
  return {
    channelName: overlayChannel()?.name || TEXT_OVERLAY_TITLE,
    connected: !!t.connected,
    reconnecting: callShown() === 'reconnecting',
    micEnabled: !!t.micEnabled,
    deafened: !!t.deafened,
    rttMs: t.rttMs ?? 0,
    participants: overlayParticipants(),
    pinned: voiceStore.overlayPinned,
  };
}

export function publishOverlayState(): void {
  post({ type: 'state-update', payload: buildOverlayState() });
}

/** Handles one message arriving at the main window. */
export function handleOverlayCommand(data: unknown): void {
  const m = parseOverlayMessage(data);
  if (!m) return;
  if (m.type === 'request-state') publishOverlayState();
  else if (m.type === 'toggle-mic') void toggleMicrophone();
  else if (m.type === 'toggle-deafen') void toggleDeafenState();
  else if (m.type === 'dock-overlay') setVoiceStore('overlayVisible', true);
}

export function listenOverlayCommands(): () => void {
  const ch = openChannel();
  if (!ch) return () => {};
  const onMessage = (e: MessageEvent) => handleOverlayCommand(e.data);
  ch.addEventListener('message', onMessage);
  return () => ch.removeEventListener('message', onMessage);
}

// ---- overlay window -------------------------------------------------------------------------

export interface OverlayClient {
  requestState(): void;
  toggleMic(): void;
  toggleDeafen(): void;
  dockOverlay(): void;
  destroy(): void;
}

export function createOverlayClient(onState: (s: OverlayState) => void): OverlayClient {
  const ch = openChannel();
  const onMessage = (e: MessageEvent) => {
    const m = parseOverlayMessage(e.data);
    if (m?.type === 'state-update') onState(m.payload);
  };
  ch?.addEventListener('message', onMessage);
  const client: OverlayClient = {
    requestState: () => post({ type: 'request-state' }),
    toggleMic: () => post({ type: 'toggle-mic' }),
    toggleDeafen: () => post({ type: 'toggle-deafen' }),
    dockOverlay: () => post({ type: 'dock-overlay' }),
    destroy: () => ch?.removeEventListener('message', onMessage),
  };
  client.requestState();
  return client;
}
