import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@solidjs/testing-library';
import type { JSX } from 'solid-js';
import { removeBridge } from '../test/fakes';
import { resetUserStore } from '../core/stores/user';
import { resetNavStore } from '../community/nav';
import { emptyTelemetry, roomController, type RoomParticipant } from './room';
import { refreshTelemetry, resetVoiceStore, syncVoiceParticipants } from './voice';
import { setVoiceStore } from './store';
import { InAppOverlay } from './views/in-app-overlay';
import { VoiceStageView } from './views';
import { VoiceChannelRow } from './views/voice-channel-row';

// A call's views are redrawn from each telemetry tick (every second and on every change of who
// speaks): the tick's fresh objects must change the rows that changed, not rebuild every row.

function person(identity: string, isSpeaking: boolean): RoomParticipant {
  return { identity, displayName: identity, isSpeaking, isMuted: false, isLocal: identity === 'u1', volume: 100, hasScreenShare: false };
}

async function tick(people: RoomParticipant[]) {
  vi.spyOn(roomController, 'collectTelemetry').mockResolvedValue({ ...emptyTelemetry(), connected: true, micEnabled: true, participants: people });
  await refreshTelemetry();
  syncVoiceParticipants();
}

const chan = { id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice' } as never;

const VIEWS: [string, () => JSX.Element, (id: string) => string, (el: Element) => boolean][] = [
  ['stage card', () => <VoiceStageView />, (id) => `stage-participant-${id}`, (el) => el.getAttribute('data-speaking') === 'true'],
  ['in-app overlay row', () => <InAppOverlay />, (id) => `overlay-row-${id}`, (el) => el.getAttribute('data-speaking') === 'true'],
  [
    'sidebar row',
    () => <VoiceChannelRow chan={chan} isSelected isConnected isConnecting={false} />,
    (id) => `voice-participant-${id}`,
    (el) => !!el.querySelector('.ring-ok'),
  ],
];

beforeEach(() => {
  resetVoiceStore();
  resetNavStore();
  resetUserStore();
  setVoiceStore({ stageChannelId: 'v1', callChannelId: 'v1' });
});
afterEach(() => {
  cleanup();
  removeBridge();
  vi.restoreAllMocks();
});

describe('a telemetry tick', () => {
  it.each(VIEWS)('keeps the %s of each participant still there and redraws who speaks', async (_, view, testid, speaking) => {
    await tick([person('u1', false), person('u2', false), person('u3', true)]);
    render(view);
    const before = ['u1', 'u2', 'u3'].map((id) => screen.getByTestId(testid(id)));
    expect(before.map(speaking)).toEqual([false, false, true]);

    // u2 starts speaking, u3 stops, u4 joins: new objects for all, as the room controller makes them.
    await tick([person('u1', false), person('u2', true), person('u3', false), person('u4', false)]);
    const after = ['u1', 'u2', 'u3'].map((id) => screen.getByTestId(testid(id)));
    after.forEach((el, i) => expect(el).toBe(before[i]));
    expect(after.map(speaking)).toEqual([false, true, false]);
    expect(screen.getByTestId(testid('u4'))).toBeTruthy();

    // u1 leaves: its row goes, the others stay.
    await tick([person('u2', true), person('u3', false), person('u4', false)]);
    expect(screen.queryByTestId(testid('u1'))).toBeNull();
    expect(screen.getByTestId(testid('u2'))).toBe(before[1]);
  });
});
