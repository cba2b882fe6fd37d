// Loading, opening, creating and joining servers, and invites.
import { unwrap } from 'solid-js/store';
import { apiClient } from '../core/api';
import { cleanInviteCode } from './api';
import { errorText } from '../core/native';
import { notify } from '../core/stores/notifications';
import { setUiStore, uiStore } from '../core/stores/ui';
import type { DmThread, Member, Server } from '@shared/records';
import { memberRecord, navStore, selectTextChannel, setNavStore, subscribeServers, type NavChannel, type NavMember, type NavServer } from './nav';
import { roleResolver, seedDefaultRoles } from './roles';
import { asList, asRecord, writeClipboard } from './report';
import { askedHere, reportFailure, TEXT_BAD_REPLY } from '../core/report';
import { communityEndpoints } from './api';
import { voiceChannelHandler } from './extensions';
import { setDialogStore } from './dialogs';
import { knownThreadIds, withThreadsSince } from './friends';
import { applyChannelList } from './channels';
import { applyMemberList, memberIds } from './members';
import { idsOf, readAgain, unchangedOr } from './reloads';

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

/**
 * Opens a server; answers for a server that is no longer open (or of an ended session) are
 * dropped. Channels and members that frames bring while the lists are on their way stay.
 */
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
  subscribeServers();
  const channelsBefore = idsOf(navStore.channels);
  const membersBefore = memberIds();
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
    void applyChannelList(
      channelList.map((c) => ({ ...c })),
      channelsBefore,
    );
    applyMemberList(memberList, membersBefore);
    const firstText = channelList.find((c) => c.kind === 'text' && navStore.channels.some((x) => x.id === c.id));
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

/**
 * The user is no longer in a server (kicked, banned, the server deleted, or the service no longer
 * lists it): a call or a stage in it ends at once, it goes from the rail, and another opens when it
 * was the open one. The one path for all of these.
 */
export async function forgetServer(serverId: string): Promise<void> {
  // Voice looks at what the server held before it goes.
  const ending = voiceChannelHandler()?.beforeServerRemoved(serverId);
  dropServer(serverId);
  try {
    await ending;
  } catch (e) {
    console.warn('leaving a removed server failed:', e);
  }
}

function dropServer(serverId: string): void {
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

/** What a read of the server list keeps of a listed server: the overview edited in this window (and the record, when unchanged). */
function keepLocalOverview(held: NavServer, listed: NavServer): NavServer {
  const { name, iconColor, bannerColor, description } = held;
  return unchangedOr(held, { ...listed, name, iconColor, bannerColor, description });
}

/**
 * The server list read again (`before`: the ids held when it was asked for): a server that is no
 * longer listed goes the way of a removal, one joined while it was on its way stays. Settles once
 * what was in the vanished ones has ended.
 */
export function applyServerList(answer: readonly NavServer[], before: ReadonlySet<string>): Promise<void> {
  const gone = readAgain(answer, before, unwrap(navStore.servers), (x) => x.id).vanished.map((s) => forgetServer(s.id));
  setNavStore('servers', readAgain(answer, before, unwrap(navStore.servers), (x) => x.id, { merge: keepLocalOverview }).list);
  return Promise.all(gone).then(() => {});
}
