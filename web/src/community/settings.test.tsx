import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { flushFrames, handleServerEvent } from '../core/dispatcher';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { communityEndpoints } from './api';
import { refreshServerMembers } from './members';
import { memberRecord, navStore, resetNavStore, setNavStore } from './nav';
import { seedDefaultRoles } from './roles';
import { selectServer } from './servers';
import { ServerSettingsModal } from './views/settings';

// The service's record of a member: its own role id, which is no role of this window.
const OMAR = { userId: 'u2', username: 'omar', roleId: 'member', roleName: 'عضو', online: true };
const SERVER = { id: 's1', name: 'S', ownerId: 'u1' };

beforeEach(() => {
  resetNavStore();
  resetUserStore();
  setUserStore('currentUser', { id: 'u1', username: 'sara' });
  setNavStore({ navMode: 'server', servers: [SERVER], activeServerId: 's1', members: [memberRecord(OMAR)] });
  seedDefaultRoles('s1');
  vi.spyOn(communityEndpoints, 'listServerMembers').mockResolvedValue([OMAR] as never);
  vi.spyOn(communityEndpoints, 'listChannels').mockResolvedValue([] as never);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const editorTabs = () => [...screen.getByTestId('role-editor').querySelectorAll('button')].map((b) => b.textContent);
const rowCount = (name: string) =>
  screen
    .getAllByTestId('role-row')
    .find((r) => r.textContent?.includes(name))
    ?.textContent?.match(/(\d+) أعضاء/)?.[1];

describe('a role given to a member here', () => {
  it.each<[string, () => Promise<void> | void]>([
    ['nothing else', () => {}],
    ['the 60-second refresh of the member list', () => refreshServerMembers()],
    ['the server opened again', () => selectServer('s1')],
    [
      'the member leaving and coming back',
      () => {
        handleServerEvent({ type: 'server.member_removed', payload: { serverId: 's1', userId: 'u2' } });
        handleServerEvent({ type: 'server.member_joined', payload: { serverId: 's1', member: OMAR } });
        flushFrames();
      },
    ],
  ])('stays theirs after %s', async (_case, after) => {
    setNavStore({ showServerSettingsModal: true, serverSettingsTab: 'roles' });
    render(() => <ServerSettingsModal />);
    fireEvent.click(screen.getByTestId('role-create'));
    fireEvent.click(screen.getByText('الأعضاء (0)'));
    fireEvent.click(screen.getByText('إضافة عضو'));
    fireEvent.click(screen.getByText('omar'));
    await after();
    await vi.waitFor(() => expect(navStore.members.map((m) => m.userId)).toEqual(['u2']));
    expect(editorTabs()).toContain('الأعضاء (1)');
    expect(screen.getByTestId('role-editor').textContent).toContain('الأعضاء الذين يملكون هذا الدور (1)');
    fireEvent.click(screen.getByText('إضافة عضو'));
    expect(screen.getByText('الجميع يملكون هذا الدور')).toBeTruthy();
    fireEvent.click(screen.getByText('← العودة للأدوار'));
    expect(rowCount('دور جديد')).toBe('1');
    // The member list shows the role too.
    expect(navStore.members[0]).toMatchObject({ roleName: 'دور جديد', online: true });
  });

  it('a refresh keeps the role name and colour shown for a member given none here, and takes the rest from the service', async () => {
    setNavStore('members', [memberRecord({ ...OMAR, online: false }, { roleName: 'R', roleColor: '#111111' })]);
    await refreshServerMembers();
    expect(navStore.members[0]).toMatchObject({ roleId: 'member', roleName: 'R', roleColor: '#111111', online: true });
    expect(navStore.members[0].roleIds).toBeUndefined();
  });
});
