// Loading, opening, creating and joining servers, and invites.
import { apiClient } from '../core/api';
import { cleanInviteCode } from './api';
import { errorText } from '../core/native';
import { notify } from '../core/stores/notifications';
import { setUiStore, uiStore } from '../core/stores/ui';
import type { DmThread, Member, Server } from '@shared/records';
import { memberRecord, navStore, selectTextChannel, setNavStore, subscribeOpenServer, type NavChannel, type NavMember, type NavServer } from './nav';
import { roleResolver, seedDefaultRoles } from './roles';
import { asList, asRecord, writeClipboard } from './report';
import { askedHere, reportFailure, TEXT_BAD_REPLY } from '../core/report';
import { communityEndpoints } from './api';
import { voiceChannelHandler } from './extensions';
import { setDialogStore } from './dialogs';
import { knownThreadIds, withThreadsSince } from './friends';

export const DEFAULT_ICON_COLOR = '#3B82F6';
export const TEXT_NEED_SERVER_NAME = 'الرجاء كتابة اسم القورفل';
export const TEXT_NEED_INVITE = 'الرجاء إدخال كود الدعوة';
export const TEXT_BAD_INVITE = 'كود الدعوة غير صالح: يُقبل الحروف اللاتينية والأرقام و"_" و"-" فقط.';
export const TEXT_NO_SERVER_FOR_INVITE = 'لا يوجد قورفل مفتوح لإنشاء دعوة له.';
export const TEXT_REMOVED_FROM_SERVER = 'تمت إزالتك من القورفل';
export const COPIED_RESET_MS = 2500;
const INVITE_CODE = /^[A-Za-z0-9_-]+$/;

/** The bare code of a typed code or link; empty when it is no code this client sends. */
export function extractInviteCode(text: string): string {
  const trimmed = (text ?? '').trim();
  let code = trimmed;
  const at = trimmed.lastIndexOf('invite/');
  if (at >= 0) {
    code = trimmed
      .slice(at + 'invite/'.length)
      .split('?')[0]
      .split('/')[0];
    if (!code) code = trimmed;
  }
  code = cleanInviteCode(code);
  return INVITE_CODE.test(code) ? code : '';
}

/** Members with the role this window shows for them. */
export function withLocalRoles(members: Member[], server: Server | null | undefined): NavMember[] {
  const roleOf = server ? roleResolver(server) : () => undefined;
  return members.map((m) => {
    const role = roleOf(m);
    return memberRecord(m, role && { roleName: role.name, roleColor: role.color });
  });
}

let selectSeq = 0;

/** Opens a server; answers for a server that is no longer open (or of an ended session) are dropped. */
export async function selectServer(serverId: string): Promise<void> {
  const seq = ++selectSeq;
  const from = askedHere();
  const epoch = from.epoch;
  const switching = navStore.activeServerId !== serverId;
  setNavStore({
    navMode: 'server',
    activeServerId: serverId,
    ...(switching ? { channels: [], members: [], activeTextChannelId: null } : {}),
  });
  setUiStore('errorMessage', '');
  subscribeOpenServer();
  const stale = () => seq !== selectSeq || navStore.activeServerId !== serverId || apiClient.getSessionEpoch() !== epoch;
  try {
    const [channels, members, voice] = await Promise.all([
      communityEndpoints.listChannels(serverId),
      communityEndpoints.listServerMembers(serverId),
      voiceChannelHandler()?.loadServer?.(serverId),
    ]);
    if (stale()) return;
    const channelList = asList<NavChannel>(channels);
    const memberList = asList<Member>(members);
    voice?.();
    seedDefaultRoles(serverId);
    const server = navStore.servers.find((s) => s.id === serverId);
    setNavStore({ channels: channelList.map((c) => ({ ...c })), members: withLocalRoles(memberList, server) });
    const firstText = channelList.find((c) => c.kind === 'text');
    if (firstText) selectTextChannel(firstText.id);
    else setNavStore({ activeTextChannelId: null });
  } catch (e) {
    if (!stale()) reportFailure(from, e, { toast: true });
  }
}

export async function loadServersAndDms(): Promise<void> {
  const from = askedHere();
  const epoch = from.epoch;
  const threadsBefore = knownThreadIds();
  try {
    const [servers, dms] = await Promise.all([communityEndpoints.listMyServers(), communityEndpoints.listDMThreads()]);
    if (apiClient.getSessionEpoch() !== epoch) return;
    const serverList = asList<NavServer>(servers);
    const dmList = withThreadsSince(asList<DmThread>(dms), threadsBefore);
    setNavStore({ servers: serverList, dmThreads: dmList });
    if (serverList.length) {
      await selectServer(serverList[0].id);
      return;
    }
    const name = uiStore.locale === 'ar' ? 'قورفلي الأول' : 'My First Qorvel';
    const created = asRecord<NavServer>(await communityEndpoints.createServer({ name, iconColor: DEFAULT_ICON_COLOR }));
    if (apiClient.getSessionEpoch() !== epoch) return;
    setNavStore('servers', [created]);
    seedDefaultRoles(created.id);
    await selectServer(created.id);
  } catch (e) {
    reportFailure(from, e, { toast: true });
  }
}

function appendServer(server: NavServer): void {
  if (!navStore.servers.some((s) => s.id === server.id)) setNavStore('servers', [...navStore.servers, server]);
}

/** The create step's submit: a refused creation shows the service's message in the dialog and makes nothing. */
export async function createServerFromForm(e?: Event): Promise<void> {
  if (e?.cancelable) e.preventDefault();
  setUiStore('errorMessage', '');
  const name = navStore.newServerName.trim();
  if (!name) {
    setUiStore('errorMessage', TEXT_NEED_SERVER_NAME);
    return;
  }
  const from = askedHere();
  try {
    const server = asRecord<NavServer>(await communityEndpoints.createServer({ name, iconColor: DEFAULT_ICON_COLOR }));
    setNavStore('newServerName', '');
    appendServer(server);
    seedDefaultRoles(server.id);
    setDialogStore('showServerModal', false);
    await selectServer(server.id);
  } catch (err) {
    reportFailure(from, err);
  }
}

/** The join step's submit; only a well-formed code reaches the service. */
export async function joinServerByInvite(e?: Event): Promise<void> {
  if (e?.cancelable) e.preventDefault();
  setUiStore('errorMessage', '');
  const typed = navStore.inviteInputCode.trim();
  if (!typed) {
    setUiStore('errorMessage', TEXT_NEED_INVITE);
    return;
  }
  const code = extractInviteCode(typed);
  if (!code) {
    setUiStore('errorMessage', TEXT_BAD_INVITE);
    return;
  }
  const from = askedHere();
  try {
    const server = asRecord<NavServer>(await communityEndpoints.joinByInvite(code));
    setNavStore('inviteInputCode', '');
    appendServer(server);
    setDialogStore('showServerModal', false);
    await selectServer(server.id);
  } catch (err) {
    reportFailure(from, err);
  }
}

let copiedTimer: ReturnType<typeof setTimeout> | null = null;

function markCopied(): void {
  setNavStore('copiedInviteToast', true);
  if (copiedTimer) clearTimeout(copiedTimer);
  copiedTimer = setTimeout(() => setNavStore('copiedInviteToast', false), COPIED_RESET_MS);
}

/** Makes an invite for the open server and shows it; a refusal shows the service's message, never a made-up code. */
export async function createServerInvite(): Promise<void> {
  const serverId = navStore.activeServerId ?? navStore.servers[0]?.id;
  setNavStore({ showInviteModal: true, copiedInviteToast: false, activeInviteCode: '', inviteError: '' });
  if (!serverId) {
    setNavStore('inviteError', TEXT_NO_SERVER_FOR_INVITE);
    return;
  }
  try {
    const reply = (await communityEndpoints.createInvite(serverId, { maxUses: 0, expiresInHours: 24 })) as { code?: unknown } | null;
    const code = typeof reply?.code === 'string' ? reply.code : '';
    if (!INVITE_CODE.test(code)) throw new Error(TEXT_BAD_REPLY);
    if (navStore.activeServerId !== null && navStore.activeServerId !== serverId) return;
    setNavStore('activeInviteCode', code);
    if (await writeClipboard(code)) markCopied();
  } catch (err) {
    setNavStore('inviteError', errorText(err));
  }
}

export async function copyInviteCode(): Promise<void> {
  const code = navStore.activeInviteCode;
  if (!code) return;
  if (await writeClipboard(code)) markCopied();
}

/** The user left a server (kicked or banned): it goes from the rail, and another opens. */
export function dropServer(serverId: string): void {
  const server = navStore.servers.find((s) => s.id === serverId);
  if (!server) return;
  const rest = navStore.servers.filter((s) => s.id !== serverId);
  setNavStore('servers', rest);
  if (navStore.activeServerId !== serverId) return;
  notify(TEXT_REMOVED_FROM_SERVER, server.name);
  if (rest.length) {
    void selectServer(rest[0].id);
    return;
  }
  ++selectSeq;
  setNavStore({ activeServerId: null, channels: [], members: [], activeTextChannelId: null });
}
