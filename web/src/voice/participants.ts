// Who is in which voice channel of the open server, as the service reports it. Each channel's list
// is replaced whole when it changes, and a change costs the lists it touches: an index of the
// channels that list each user finds them without walking the others.
import { createStore, unwrap } from 'solid-js/store';
import { batch } from '../core/batch';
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

/** This store's name, for frame handlers to say they write it (`Touches` in core/dispatcher). */
export const VOICE_LISTS = 'voice.lists';

// Entries are values, replaced whole and never changed in place. They share a prototype of their
// own, so the store holds them as they are: a list of thousands makes no proxy per entry.
const ENTRY: object = Object.freeze(Object.create(Object.prototype));

/** An entry as the lists hold it. */
export function voiceEntry(fields: VoiceParticipant): VoiceParticipant {
  return Object.assign(Object.create(ENTRY) as VoiceParticipant, fields);
}

const [state, setParticipants] = createStore({ byChannel: {} as Record<string, VoiceParticipant[]> });
export { state as voiceParticipants };

/** The channels whose lists hold each user. */
let listedIn = new Map<string, Set<string>>();

function indexList(channelId: string, list: readonly VoiceParticipant[], add: boolean): void {
  for (const p of list) {
    let where = listedIn.get(p.userId);
    if (add) {
      if (!where) listedIn.set(p.userId, (where = new Set()));
      where.add(channelId);
    } else if (where) {
      where.delete(channelId);
      if (!where.size) listedIn.delete(p.userId);
    }
  }
}

function lists(): Record<string, VoiceParticipant[]> {
  return unwrap(state.byChannel);
}

function setLists(changed: ReadonlyMap<string, VoiceParticipant[]>): void {
  batch(() => {
    for (const [id, list] of changed) setParticipants('byChannel', id, list);
  });
}

export function resetVoiceParticipants(): void {
  listedIn = new Map();
  setParticipants({ byChannel: {} });
}

/** Replaces one channel's list (the room's own view while connected). */
export function setChannelParticipants(channelId: string, list: VoiceParticipant[]): void {
  const entries = list.map(voiceEntry);
  indexList(channelId, lists()[channelId] ?? [], false);
  indexList(channelId, entries, true);
  setLists(new Map([[channelId, entries]]));
}

function toParticipant(s: Partial<VoiceState>): VoiceParticipant {
  return voiceEntry({
    userId: String(s.userId),
    username: s.username || s.displayName || '',
    displayName: s.displayName || s.username || 'عضو',
    avatarColor: s.avatarColor,
    muted: !!s.muted,
    deafened: !!s.deafened,
    speaking: !!s.speaking,
  });
}

export function setInitialVoiceStates(list: unknown): void {
  const map: Record<string, VoiceParticipant[]> = {};
  if (Array.isArray(list)) {
    for (const s of list as VoiceState[]) {
      if (!s || !s.channelId || !s.userId) continue;
      (map[s.channelId] ??= []).push(toParticipant(s));
    }
  }
  listedIn = new Map();
  for (const [id, entries] of Object.entries(map)) indexList(id, entries, true);
  setParticipants({ byChannel: map });
}

/** The lists that held this user, without them: only those are copied. */
function without(userId: string): Map<string, VoiceParticipant[]> {
  const all = lists();
  const changed = new Map<string, VoiceParticipant[]>();
  for (const id of listedIn.get(userId) ?? [])
    changed.set(
      id,
      (all[id] ?? []).filter((p) => p.userId !== userId),
    );
  listedIn.delete(userId);
  return changed;
}

export function updateVoiceParticipant(channelId: string | null | undefined, entry: Partial<VoiceState>): void {
  if (!entry || !entry.userId) return;
  const userId = String(entry.userId);
  const changed = without(userId);
  const target = (channelId ?? '').trim();
  if (target) {
    changed.set(target, [...(changed.get(target) ?? lists()[target] ?? []), toParticipant(entry)]);
    listedIn.set(userId, new Set([target]));
  }
  setLists(changed);
}

export function removeVoiceParticipant(userId: string): void {
  setLists(without(userId));
}

export function getChannelParticipants(channelId: string): VoiceParticipant[] {
  return state.byChannel[channelId] ?? [];
}
