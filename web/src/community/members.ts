// The member list: refresh, grouping, moderation and the profile record of a row.
import { unwrap } from 'solid-js/store';
import { apiClient } from '../core/api';
import { BANNER_KEY, BIO_KEY, readLocalCopy, STATUS_KEY, userStore } from '../core/stores/user';
import type { ProfileLike } from './dialogs';
import type { Member, Server, User } from '@shared/records';
import { activeServer, memberOf, memberRecord, navStore, setNavStore, type NavMember } from './nav';
import { ALL_PERMISSIONS } from './permissions';
import { roleResolver } from './roles';
import { confirmAction } from './confirm';
import { askedHere, reportFailure } from '../core/report';
import { communityEndpoints } from './api';
import { readAgain } from './reloads';

export const MODERATION_BAN_REASON = 'Moderation ban';

export function isSelf(m: { userId?: string; id?: string; username?: string }, me: User | null = userStore.currentUser): boolean {
  if (!me) return false;
  const id = m.userId ?? m.id;
  // Recognised by id whenever both carry one; the name only stands in when an id is missing.
  if (id && me.id) return id === me.id;
  return !!m.username && !!me.username && m.username.toLowerCase() === me.username.toLowerCase();
}

const fullBits = (m: NavMember) => typeof m.permissions === 'number' && (m.permissions & ALL_PERMISSIONS) === ALL_PERMISSIONS;

/** The management group: owner, full bits, or an admin role name. */
export function isManager(m: NavMember, server: Server | null): boolean {
  if (server?.ownerId && server.ownerId === m.userId) return true;
  const name = m.roleName ?? '';
  return fullBits(m) || name === 'admin' || name.includes('إدارة');
}

/** The shield mark's narrower test. */
export function hasShield(m: NavMember): boolean {
  return fullBits(m) || m.roleName === 'admin';
}

export interface MemberGroups {
  managers: NavMember[];
  online: NavMember[];
  offline: NavMember[];
}

export function groupMembers(members: readonly NavMember[], server: Server | null): MemberGroups {
  const g: MemberGroups = { managers: [], online: [], offline: [] };
  for (const m of members) {
    if (!m.online) g.offline.push(m);
    else if (isManager(m, server)) g.managers.push(m);
    else g.online.push(m);
  }
  return g;
}

/** Same fields with the same values (nested values compared as JSON). */
function sameRecord(a: object, b: object): boolean {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) {
    const x = (a as Record<string, unknown>)[k];
    const y = (b as Record<string, unknown>)[k];
    if (x === y) continue;
    if (typeof x !== 'object' || typeof y !== 'object' || x === null || y === null) return false;
    if (JSON.stringify(x) !== JSON.stringify(y)) return false;
  }
  return true;
}

/** The user ids of the open server's members, taken when the list is asked for again. */
export function memberIds(): Set<string> {
  return new Set(navStore.members.map((m) => m.userId));
}

/**
 * The open server's member list read again (`before`: the ids held when it was asked for): a
 * member who joined or left while it was on its way stays joined or gone, and a member who is
 * unchanged keeps the record held, so its row stays as it is. Member records are replaced, never
 * changed in place: the member list reads them as values. An empty answer keeps the list.
 */
export function applyMemberList(answer: unknown, before: ReadonlySet<string>): void {
  if (!Array.isArray(answer) || !answer.length) return;
  const server = activeServer();
  const roleOf = server ? roleResolver(server) : () => undefined;
  const listed = (answer as Member[]).filter((m) => m && typeof m.userId === 'string');
  const fresh = (was: NavMember | undefined, m: Member): NavMember => {
    let next: NavMember;
    if (was?.roleName || was?.roleColor) {
      next = memberRecord(m, { roleName: was.roleName ?? m.roleName, roleColor: was.roleColor });
    } else {
      const role = roleOf(m);
      next = memberRecord(m, role && { roleName: role.name, roleColor: role.color });
    }
    return was && sameRecord(was, next) ? was : next;
  };
  const held = navStore.members.map((m) => unwrap(m));
  const kept = new Set<NavMember>(held);
  const again = readAgain<NavMember>(listed, before, held, (m) => m.userId, {
    merge: (h, m) => {
      const next = fresh(h, m);
      kept.add(next);
      return next;
    },
  });
  // Records listed for the first time are the service's; they take their role here.
  const list = again.list.map((m) => (kept.has(m) ? m : fresh(undefined, m)));
  if (list.length === navStore.members.length && list.every((m, i) => m === unwrap(navStore.members[i]))) return;
  setNavStore('members', list);
}

/** The 60-second refresh: unchanged data leaves the list (and the rows drawn from it) as it is. */
export async function refreshServerMembers(): Promise<void> {
  const serverId = navStore.activeServerId;
  if (!serverId || navStore.navMode !== 'server' || !userStore.currentUser) return;
  const epoch = apiClient.getSessionEpoch();
  const before = memberIds();
  try {
    const list = await communityEndpoints.listServerMembers(serverId);
    if (navStore.activeServerId !== serverId || navStore.navMode !== 'server' || apiClient.getSessionEpoch() !== epoch) return;
    applyMemberList(list, before);
  } catch {
    /* a failed refresh keeps the list */
  }
}

async function moderate(userId: string, action: 'kick' | 'ban'): Promise<void> {
  const serverId = navStore.activeServerId;
  if (!serverId) return;
  const from = askedHere();
  const member = memberOf(userId);
  if (member && isSelf(member)) return;
  const name = member?.displayName || member?.username || userId;
  const question = action === 'kick' ? `هل تريد طرد ${name} من القورفل؟` : `هل تريد حظر ${name} من القورفل نهائياً؟`;
  if (!(await confirmAction(question, action === 'kick' ? 'طرد' : 'حظر'))) return;
  try {
    if (action === 'kick') await communityEndpoints.kickMember(serverId, userId);
    else await communityEndpoints.banMember(serverId, userId, MODERATION_BAN_REASON);
    if (navStore.activeServerId === serverId)
      setNavStore(
        'members',
        navStore.members.filter((m) => m.userId !== userId),
      );
  } catch (e) {
    reportFailure(from, e, { toast: true });
  }
}

export const kickServerMember = (userId: string) => moderate(userId, 'kick');
export const banServerMember = (userId: string) => moderate(userId, 'ban');

/** The profile record a member row opens: the own account as the service has it, or the row's fields. */
export function profileFromMember(m: NavMember): ProfileLike {
  const me = userStore.currentUser;
  if (me && isSelf(m, me)) {
    return {
      ...me,
      bannerColor: me.bannerColor || readLocalCopy(BANNER_KEY, me.id) || undefined,
      bio: me.bio || readLocalCopy(BIO_KEY, me.id) || undefined,
      customStatus: me.customStatus || readLocalCopy(STATUS_KEY, me.id) || undefined,
    };
  }
  return {
    id: m.userId,
    username: m.username,
    displayName: m.displayName || m.username,
    avatarColor: m.avatarColor,
    customStatus: m.customStatus,
    ...(m.createdAt ? { createdAt: m.createdAt } : {}),
  };
}

/** A menu placed at the pointer, kept `margin` pixels from the window's right and bottom edges. */
export function menuPosition(x: number, y: number, width: number, height: number, marginX: number, marginY = marginX) {
  return { x: Math.max(0, Math.min(x, width - marginX)), y: Math.max(0, Math.min(y, height - marginY)) };
}
