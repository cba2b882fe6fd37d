// Local roles, role assignments, server overview edits, custom emojis and webhooks (kept in this window only).
import { unwrap } from 'solid-js/store';
import type { Member, Server } from '@shared/records';
import { activeServer, memberRecord, navStore, setNavStore, type NavMember, type Role } from './nav';
import { ALL_PERMISSIONS } from './permissions';

export const NEW_ROLE_NAME = 'دور جديد';
export const NEW_ROLE_COLOR = 'var(--color-accent)';
export const MEMBER_BITS = 2016;
export const DEFAULT_WEBHOOK_NAME = 'قورفل Webhook';
const WEBHOOK_TOKEN_PREFIX = 'qwh_';

export function defaultRolesFor(serverId: string): Role[] {
  return [
    { id: `role-admin-${serverId}`, serverId, name: 'إدارة القورفل (Admin)', color: '#ef4444', position: 1, permissions: ALL_PERMISSIONS, isDefault: false },
    { id: `role-mod-${serverId}`, serverId, name: 'المشرفين (Moderator)', color: '#3b82f6', position: 2, permissions: 2015, isDefault: false },
    { id: `role-vip-${serverId}`, serverId, name: 'الأعضاء المميزين (VIP)', color: '#f59e0b', position: 3, permissions: MEMBER_BITS, isDefault: false },
    { id: `role-everyone-${serverId}`, serverId, name: '@everyone (الجميع)', color: '#949ba4', position: 4, permissions: MEMBER_BITS, isDefault: true },
  ];
}

export function seedDefaultRoles(serverId: string): void {
  if (navStore.roles.some((r) => r.serverId === serverId)) return;
  setNavStore('roles', [...navStore.roles, ...defaultRolesFor(serverId)]);
}

function rolesOf(serverId: string | null | undefined): Role[] {
  return navStore.roles.filter((r) => r.serverId === serverId);
}

/** The server's own default role (never another server's). */
export function defaultRoleOf(serverId: string | null | undefined): Role | undefined {
  const own = rolesOf(serverId);
  return own.find((r) => r.isDefault) ?? own[own.length - 1];
}

/**
 * The role shown for each member of one server (its own, the full-rights role for the owner, else
 * the server's default role); the server's roles are read once.
 */
export function roleResolver(server: Server): (member: Member) => Role | undefined {
  const own = rolesOf(server.id);
  const byId = new Map(own.map((r) => [r.id, r]));
  const full = own.find((r) => r.permissions === ALL_PERMISSIONS);
  const fallback = own.find((r) => r.isDefault) ?? own[own.length - 1];
  const ownerId = server.ownerId;
  return (member) => {
    const mine = member.roleId ? byId.get(member.roleId) : undefined;
    if (mine) return mine;
    if (ownerId && ownerId === member.userId && full) return full;
    return fallback;
  };
}

export function createRole(name: string, color: string, permissions: number): void {
  const serverId = navStore.activeServerId;
  const trimmed = (name ?? '').trim();
  if (!serverId || !trimmed) return;
  const role: Role = {
    id: `role-${Date.now()}`,
    serverId,
    name: trimmed,
    color,
    position: rolesOf(serverId).length + 1,
    permissions,
    isDefault: false,
  };
  setNavStore({ roles: [...navStore.roles, role], selectedRoleId: role.id });
}

export function updateRole(roleId: string, changes: Partial<Omit<Role, 'id' | 'serverId' | 'isDefault'>>): void {
  if (!navStore.roles.some((r) => r.id === roleId)) return;
  setNavStore(
    'roles',
    navStore.roles.map((r) => (r.id === roleId ? { ...r, ...changes } : r)),
  );
  const rename = changes.name ? { roleName: changes.name } : {};
  const recolour = changes.color ? { roleColor: changes.color } : {};
  if (!changes.name && !changes.color) return;
  setNavStore(
    'members',
    navStore.members.map((m) => (m.roleId === roleId ? memberRecord({ ...m, ...rename, ...recolour }) : m)),
  );
}

export function deleteRole(roleId: string): void {
  const role = navStore.roles.find((r) => r.id === roleId);
  if (!role || role.isDefault) return;
  setNavStore({
    roles: navStore.roles.filter((r) => r.id !== roleId),
    selectedRoleId: navStore.selectedRoleId === roleId ? null : navStore.selectedRoleId,
  });
}

const given = (set: string[], primary: Role): Partial<NavMember> => ({
  roleIds: set,
  roleId: primary.id,
  roleName: primary.name,
  roleColor: primary.color,
  permissions: primary.permissions,
});

/** Gives the open server's member this set of roles, kept for every later copy of the member. */
function assign(member: NavMember, set: string[], primary: Role): NavMember {
  const serverId = navStore.activeServerId;
  if (serverId) setNavStore('roleAssignments', (all) => ({ ...all, [serverId]: { ...(all[serverId] ?? {}), [member.userId]: set } }));
  return memberRecord(member, given(set, primary));
}

/**
 * A member's record with the role this window shows for them in this server: the roles given
 * here (their primary one: the first of the store's roles they hold); else what `shown` gives for
 * them (the refresh keeps the name and colour shown before), else the role the service's record
 * points to (see roleResolver). Opening the server, the refresh and a member who joins all make
 * records this way.
 */
export function localRoleRecord(
  server: Server | null | undefined,
  shown?: (member: Member) => Pick<NavMember, 'roleName' | 'roleColor'> | undefined,
): (member: Member) => NavMember {
  const roleOf = server ? roleResolver(server) : () => undefined;
  const assigned = (server && unwrap(navStore.roleAssignments)[server.id]) || {};
  const roles = unwrap(navStore.roles);
  return (m) => {
    const set = assigned[m.userId];
    const primary = set && roles.find((r) => set.includes(r.id));
    if (set && primary) return memberRecord(m, given([...set], primary));
    const kept = shown?.(m);
    if (kept) return memberRecord(m, kept);
    const role = roleOf(m);
    return memberRecord(m, role && { roleName: role.name, roleColor: role.color });
  };
}

export function setMemberRole(userId: string, roleId: string): void {
  const role = navStore.roles.find((r) => r.id === roleId);
  if (!role) return;
  setNavStore(
    'members',
    navStore.members.map((m) => (m.userId === userId ? assign(m, [role.id], role) : m)),
  );
}

/** A member holds a role when it is in their set of roles, or, with no set, when it is their role. */
export function holdsRole(m: { roleIds?: string[]; roleId?: string }, roleId: string): boolean {
  return m.roleIds && m.roleIds.length ? m.roleIds.includes(roleId) : m.roleId === roleId;
}

/** The member's set of roles as held here. */
export function roleSetOf(member: NavMember): string[] {
  if (member.roleIds && member.roleIds.length) return [...member.roleIds];
  return member.roleId ? [member.roleId] : [];
}

export function toggleMemberRole(userId: string, roleId: string): void {
  const role = navStore.roles.find((r) => r.id === roleId);
  if (!role) return;
  setNavStore(
    'members',
    navStore.members.map((m) => {
      if (m.userId !== userId) return m;
      let set = roleSetOf(m);
      if (set.includes(roleId)) {
        set = set.filter((id) => id !== roleId);
        if (!set.length) {
          // A member keeps at least the open server's default role.
          const fallback = defaultRoleOf(navStore.activeServerId ?? role.serverId) ?? role;
          set = [fallback.id];
        }
      } else {
        set = [...set, roleId];
      }
      const primary = navStore.roles.find((r) => set.includes(r.id)) ?? role;
      return assign(m, set, primary);
    }),
  );
}

export function updateActiveServer(changes: Partial<{ name: string; iconColor: string; bannerColor: string; description: string }>): void {
  const s = activeServer();
  if (!s) return;
  setNavStore(
    'servers',
    navStore.servers.map((x) => (x.id === s.id ? { ...x, ...changes } : x)),
  );
}

/** Custom emojis the open server shows: the defaults and its own. */
export function visibleEmojis() {
  const id = navStore.activeServerId;
  return navStore.customEmojis.filter((e) => e.serverId === 'default' || e.serverId === id);
}

export function addCustomEmoji(name: string, url: string): void {
  const serverId = navStore.activeServerId;
  const n = (name ?? '').replace(/:/g, '').trim().toLowerCase();
  const u = (url ?? '').trim();
  if (!serverId || !n || !u) return;
  setNavStore('customEmojis', [...navStore.customEmojis, { id: `emoji-${Date.now()}`, name: n, url: u, serverId }]);
}

export function removeCustomEmoji(id: string): void {
  setNavStore(
    'customEmojis',
    navStore.customEmojis.filter((e) => e.id !== id),
  );
}

/** An uploaded file's emoji name: the name without its extension, other than [A-Za-z0-9_-] turned into "_". */
export function emojiNameFromFile(fileName: string): string {
  const base = (fileName ?? '').replace(/\.[^.]*$/, '');
  return base.replace(/[^A-Za-z0-9_-]/g, '_').toLowerCase() || 'emoji';
}

/** A webhook secret: the marking prefix, 20 random base-36 characters and the time. */
export function newWebhookToken(): string {
  const bytes = new Uint8Array(20);
  crypto.getRandomValues(bytes);
  return WEBHOOK_TOKEN_PREFIX + Array.from(bytes, (b) => (b % 36).toString(36)).join('') + Date.now();
}

export function createWebhook(channelId: string, name: string): void {
  const serverId = navStore.activeServerId;
  if (!serverId || !channelId) return;
  setNavStore('webhooks', [
    ...navStore.webhooks,
    {
      id: `wh-${Date.now()}`,
      name: (name ?? '').trim() || DEFAULT_WEBHOOK_NAME,
      channelId,
      token: newWebhookToken(),
      serverId,
      createdAt: new Date().toISOString(),
    },
  ]);
}

export function removeWebhook(id: string): void {
  setNavStore(
    'webhooks',
    navStore.webhooks.filter((w) => w.id !== id),
  );
}

export function visibleWebhooks() {
  return navStore.webhooks.filter((w) => w.serverId === navStore.activeServerId);
}
