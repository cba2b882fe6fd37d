// Navigation state: mode, open server, channel and thread, lists and voice lists.
import { createStore } from 'solid-js/store';
import { apiClient } from '../core/api';
import type { Channel, DmThread, Member, Server, VoiceState } from '@shared/records';

export interface VoiceParticipant {
  userId: string;
  username: string;
  displayName: string;
  avatarColor?: string;
  muted: boolean;
  deafened: boolean;
  speaking: boolean;
}

function initialNav() {
  return {
    navMode: 'server' as 'server' | 'dms',
    servers: [] as Server[],
    activeServerId: null as string | null,
    channels: [] as Channel[],
    activeTextChannelId: null as string | null,
    activeVoiceChannelId: null as string | null,
    activeChannelKind: 'text' as 'text' | 'voice',
    members: [] as Member[],
    showInviteModal: false,
    showServerSettingsModal: false,
    activeInviteCode: '',
    dmThreads: [] as DmThread[],
    activeDmThreadId: null as string | null,
    inviteInputCode: '',
    channelVoiceParticipants: {} as Record<string, VoiceParticipant[]>,
  };
}

const [state, setNavStore] = createStore(initialNav());
export const navStore = state;
export { setNavStore };

export function resetNavStore(): void {
  setNavStore(initialNav());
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
  setNavStore({ channelVoiceParticipants: map });
}

export function updateVoiceParticipant(channelId: string | null | undefined, entry: Partial<VoiceState>): void {
  if (!entry || !entry.userId) return;
  const map: Record<string, VoiceParticipant[]> = {};
  for (const [id, list] of Object.entries(state.channelVoiceParticipants)) {
    map[id] = list.filter((p) => p.userId !== entry.userId);
  }
  const target = (channelId ?? '').trim();
  if (target) map[target] = [...(map[target] ?? []), toParticipant(entry)];
  setNavStore({ channelVoiceParticipants: map });
}

export function removeVoiceParticipant(userId: string): void {
  const map: Record<string, VoiceParticipant[]> = {};
  for (const [id, list] of Object.entries(state.channelVoiceParticipants)) {
    map[id] = list.filter((p) => p.userId !== userId);
  }
  setNavStore({ channelVoiceParticipants: map });
}

export function subscribeOpenServer(): void {
  if (!state.activeServerId) return;
  apiClient.sendWebSocketEvent({
    type: 'client.subscribe_server',
    payload: { serverId: state.activeServerId },
    ts: new Date().toISOString(),
  });
}

export async function selectServer(serverId: string): Promise<void> {
  setNavStore({ navMode: 'server', activeServerId: serverId, activeTextChannelId: null, channels: [], members: [] });
  subscribeOpenServer();
  try {
    const channels = await apiClient.listChannels(serverId);
    if (state.activeServerId !== serverId) return;
    const list = Array.isArray(channels) ? channels : [];
    setNavStore('channels', list);
    const firstText = list.find((c) => c.kind === 'text');
    if (firstText) setNavStore({ activeTextChannelId: firstText.id, activeChannelKind: 'text' });
    await refreshServerMembers();
  } catch {
    /* shown by the views that need them */
  }
}

export async function loadServersAndDms(): Promise<void> {
  try {
    const [servers, dms] = await Promise.all([
      apiClient.listMyServers().catch(() => [] as Server[]),
      apiClient.listDMThreads().catch(() => [] as DmThread[]),
    ]);
    setNavStore({ servers: Array.isArray(servers) ? servers : [], dmThreads: Array.isArray(dms) ? dms : [] });
    if (!state.activeServerId && state.servers.length) await selectServer(state.servers[0].id);
  } catch {
    /* ignored */
  }
}

export async function refreshServerMembers(): Promise<void> {
  const id = state.activeServerId;
  if (!id || state.navMode !== 'server' || !apiClient.hasSavedSession()) return;
  try {
    const members = await apiClient.listServerMembers(id);
    if (state.activeServerId === id && Array.isArray(members)) setNavStore('members', members);
  } catch {
    /* ignored */
  }
}

export function clearNavLists(): void {
  setNavStore({ servers: [], channels: [], members: [], dmThreads: [] });
}
