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

/**
 * The 60-second refresh: unchanged data leaves the list (and the rows drawn from it) as it is.
 * Member records are replaced, never changed in place: the member list reads them as values.
 */
export async function refreshServerMembers(): Promise<void> {
  const serverId = navStore.activeServerId;
  if (!serverId || navStore.navMode !== 'server' || !userStore.currentUser) return;
  const epoch = apiClient.getSessionEpoch();
  try {
    const list = await communityEndpoints.listServerMembers(serverId);
    if (navStore.activeServerId !== serverId || navStore.navMode !== 'server' || apiClient.getSessionEpoch() !== epoch) return;
    if (!Array.isArray(list) || !list.length) return;
    const server = activeServer();
    const roleOf = server ? roleResolver(server) : () => undefined;
    const next: NavMember[] = (list as Member[])
      .filter((m) => m && typeof m.userId === 'string')
      .map((m) => {
        const before = memberOf(m.userId);
        let fresh: NavMember;
        if (before?.roleName || before?.roleColor) {
          fresh = memberRecord(m, { roleName: before.roleName ?? m.roleName, roleColor: before.roleColor });
        } else {
          const role = roleOf(m);
          fresh = memberRecord(m, role && { roleName: role.name, roleColor: role.color });
        }
        // An unchanged member keeps its record, so its row stays as it is.
        return before && sameRecord(unwrap(before), fresh) ? unwrap(before) : fresh;
      });
    if (next.length === navStore.members.length && next.every((m, i) => m === unwrap(navStore.members[i]))) return;
    setNavStore('members', next);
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
