// The member column of the open server and its context menu.
import { createMemo, createSignal, For, Show } from 'solid-js';
import { dict } from '../../core/stores/ui';
import { Avatar } from '../../core/ui/primitives';
import { activeServer, canBan, canKick, navStore, type NavMember } from '../nav';
import { banServerMember, groupMembers, hasShield, isSelf, kickServerMember, menuPosition, profileFromMember } from '../members';
import { openDmWithUser } from '../friends';
import { writeClipboard } from '../report';
import { MenuItem, MenuSeparator, PointerMenu } from './common';
import { safeAvatar, safeRoleColor } from './safe';
import { openProfile } from '../dialogs';

const MENU_MARGIN_X = 220;
const MENU_MARGIN_Y = 260;

function MemberRow(props: { member: NavMember; onMenu: (e: MouseEvent, m: NavMember) => void }) {
  const m = () => props.member;
  const owner = () => !!activeServer()?.ownerId && activeServer()?.ownerId === m().userId;
  return (
    <button
      type="button"
      data-testid="member-row"
      data-user-id={m().userId}
      data-online={m().online ? 'true' : 'false'}
      onClick={() => openProfile(profileFromMember(m()))}
      onContextMenu={(e) => props.onMenu(e, m())}
      class="flex w-full items-center gap-2 rounded-md px-2 py-1 text-start hover:bg-surface-3"
      classList={{ 'opacity-50 hover:opacity-100': !m().online }}
    >
      <Avatar src={safeAvatar(m().avatarColor)} name={m().displayName || m().username} size="sm" status={m().online ? 'online' : 'offline'} />
      <span class="min-w-0 flex-1">
        <span class="flex items-center gap-1">
          <span class="truncate text-sm font-medium" dir="auto" data-testid="member-name" style={{ color: safeRoleColor(m().roleColor) }}>
            {m().displayName || m().username}
          </span>
          <Show when={owner()} fallback={<Show when={hasShield(m())}><span title="مشرف">🛡️</span></Show>}>
            <span title="مالك السيرفر">👑</span>
          </Show>
        </span>
        <span class="block truncate text-xs" dir="auto" classList={{ 'text-ok': !!m().activity?.name, 'text-fg-3': !m().activity?.name }}>
          {m().activity?.name ? `يلعب ${m().activity!.name}` : m().customStatus || `@${m().username}`}
        </span>
      </span>
    </button>
  );
}

export function MemberList() {
  const groups = createMemo(() => groupMembers(navStore.members, activeServer()));
  const [menu, setMenu] = createSignal<{ x: number; y: number; member: NavMember } | null>(null);
  const openMenu = (e: MouseEvent, member: NavMember) => {
    e.preventDefault();
    setMenu({ ...menuPosition(e.clientX, e.clientY, window.innerWidth, window.innerHeight, MENU_MARGIN_X, MENU_MARGIN_Y), member });
  };
  const act = (run: () => void) => () => {
    setMenu(null);
    run();
  };
  const section = (title: string, list: NavMember[], id: string) => (
    <Show when={list.length}>
      <h4 class="mb-1 mt-3 px-2 text-xs font-semibold text-fg-3" data-testid={`member-group-${id}`}>
        {title} — {list.length}
      </h4>
      <For each={list}>{(m) => <MemberRow member={m} onMenu={openMenu} />}</For>
    </Show>
  );
  return (
    <aside class="w-60 shrink-0 overflow-y-auto bg-surface-1 p-2" data-testid="member-list" aria-label={dict().membersHeader}>
      <h3 class="px-2 pt-1 text-xs font-semibold text-fg-3" data-testid="members-header">
        {dict().membersHeader} — {navStore.members.length}
      </h3>
      {section('إدارة القورفل', groups().managers, 'managers')}
      {section(dict().onlineLabel, groups().online, 'online')}
      {section(dict().offlineLabel, groups().offline, 'offline')}
      <Show when={menu()}>
        {(mm) => {
          // Captured: the items act after the menu (and this accessor) is gone.
          const member = mm().member;
          const m = () => member;
          const self = () => isSelf(m());
          const owner = () => activeServer()?.ownerId === m().userId;
          return (
            <PointerMenu x={mm().x} y={mm().y} label="قائمة العضو" onClose={() => setMenu(null)} data-testid="member-menu">
              <MenuItem onSelect={act(() => openProfile(profileFromMember(m())))}>الملف الشخصي (Profile)</MenuItem>
              <Show when={!self()}>
                <MenuItem data-testid="member-menu-dm" onSelect={act(() => void openDmWithUser(m().username))}>
                  رسالة خاصة (DM)
                </MenuItem>
              </Show>
              <MenuItem onSelect={act(() => void writeClipboard(m().userId))}>نسخ المعرف (Copy ID)</MenuItem>
              <Show when={!owner() && !self() && (canKick() || canBan())}>
                <MenuSeparator />
                <Show when={canKick()}>
                  <MenuItem danger data-testid="member-menu-kick" onSelect={act(() => void kickServerMember(m().userId))}>
                    طرد من القورفل
                  </MenuItem>
                </Show>
                <Show when={canBan()}>
                  <MenuItem danger data-testid="member-menu-ban" onSelect={act(() => void banServerMember(m().userId))}>
                    حظر من القورفل
                  </MenuItem>
                </Show>
              </Show>
            </PointerMenu>
          );
        }}
      </Show>
    </aside>
  );
}
