import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { unwrap } from 'solid-js/store';
import { apiClient } from '../core/api';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { serveRoutes, type Reply } from '../test/fakes';
import { navStore, resetNavStore, setNavStore } from './nav';
import { selectServer } from './servers';
import { refreshServerMembers } from './members';
import { setMemberRole, updateRole } from './roles';

// A server's member list can hold thousands of records. The store must hold each record as it
// is: a plain object in a store is walked field by field on every set and gets a proxy per read.

const ME = { id: 'u9', username: 'own', displayName: 'Own' } as never;
const ok = (body: unknown): Reply => ({ status: 200, body });
const MEMBERS = [
  { userId: 'u1', username: 'a', roleId: 'r1', online: true },
  { userId: 'u2', username: 'b', online: false },
];
const ROLE = { id: 'r1', serverId: 's1', name: 'Crew', color: '#123456', permissions: 0, position: 1 };

function heldAsIs() {
  const raw = unwrap(navStore.members);
  return navStore.members.map((m, i) => m === raw[i]);
}

beforeEach(() => {
  apiClient.setSessionTokens('at', 'rt', ME);
  vi.spyOn(apiClient, 'connectWebSocket').mockImplementation(() => {});
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation(() => {});
  resetNavStore();
  resetUserStore();
  setUserStore('currentUser', ME);
  setNavStore({ servers: [{ id: 's1', name: 'S', ownerId: 'u9', rolePermissions: 2047 } as never] });
  serveRoutes({
    'GET /api/v1/servers/s1/channels': ok([]),
    'GET /api/v1/servers/s1/members': ok(MEMBERS),
    'GET /api/v1/servers/s1/voice-states': ok([]),
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('member records in the store', () => {
  it.each([
    ['opening the server', async () => {}],
    [
      'a refresh that changes a member',
      async () => {
        serveRoutes({ 'GET /api/v1/servers/s1/members': ok([{ ...MEMBERS[0], online: false }, MEMBERS[1]]) });
        await refreshServerMembers();
      },
    ],
    [
      'renaming a role',
      async () => {
        setNavStore('roles', [ROLE as never]);
        updateRole('r1', { name: 'Team' });
      },
    ],
    [
      'giving a member a role',
      async () => {
        setNavStore('roles', [ROLE as never]);
        setMemberRole('u2', 'r1');
      },
    ],
  ])('are held as they are after %s', async (_, change) => {
    await selectServer('s1');
    await change();
    expect(navStore.members.map((m) => m.userId)).toEqual(['u1', 'u2']);
    expect(heldAsIs()).toEqual([true, true]);
  });

  it('read and compare as plain values', async () => {
    await selectServer('s1');
    const m = navStore.members[1];
    expect(m).toMatchObject(MEMBERS[1]);
    expect({ ...m }).toEqual(m);
    expect(JSON.parse(JSON.stringify(m))).toEqual({ ...m });
    expect(Object.keys(m)).toEqual(Object.keys({ ...m }));
  });
});
