// Who is in which voice channel of the open server, as the service reports it.
import { createStore } from 'solid-js/store';
import type { VoiceState } from '@shared/records';

export interface VoiceParticipant {
  userId: string;
  username: string;
  displayName: string;
  avatarColor?: string;
  muted: boolean;
  deafened: boolean;
  speaking: boolean;
}

const [state, setParticipants] = createStore({ byChannel: {} as Record<string, VoiceParticipant[]> });
export { state as voiceParticipants };

export function resetVoiceParticipants(): void {
  setParticipants({ byChannel: {} });
}

/** Replaces one channel's list (the room's own view while connected). */
export function setChannelParticipants(channelId: string, list: VoiceParticipant[]): void {
  setParticipants('byChannel', { ...state.byChannel, [channelId]: list });
}

function toParticipant(s: Partial<VoiceState>): VoiceParticipant {
  return {
    userId: String(s.userId),
    username: s.username || s.displayName || '',
    displayName: s.displayName || s.username || 'عضو',
    avatarColor: s.avatarColor,
    muted: !!s.muted,
    deafened: !!s.deafened,
    speaking: !!s.speaking,
  };
}

export function setInitialVoiceStates(list: unknown): void {
  const map: Record<string, VoiceParticipant[]> = {};
  if (Array.isArray(list)) {
    for (const s of list as VoiceState[]) {
      if (!s || !s.channelId || !s.userId) continue;
      (map[s.channelId] ??= []).push(toParticipant(s));
    }
  }
  setParticipants({ byChannel: map });
}

export function updateVoiceParticipant(channelId: string | null | undefined, entry: Partial<VoiceState>): void {
  if (!entry || !entry.userId) return;
  const map: Record<string, VoiceParticipant[]> = {};
  for (const [id, list] of Object.entries(state.byChannel)) {
    map[id] = list.filter((p) => p.userId !== entry.userId);
  }
  const target = (channelId ?? '').trim();
  if (target) map[target] = [...(map[target] ?? []), toParticipant(entry)];
  setParticipants({ byChannel: map });
}

export function removeVoiceParticipant(userId: string): void {
  const map: Record<string, VoiceParticipant[]> = {};
  for (const [id, list] of Object.entries(state.byChannel)) {
    map[id] = list.filter((p) => p.userId !== userId);
  }
  setParticipants({ byChannel: map });
}

export function getChannelParticipants(channelId: string): VoiceParticipant[] {
  return state.byChannel[channelId] ?? [];
}
