// The member column of the open server and its context menu.
import { createMemo, createSignal, For, Show } from 'solid-js';
import { unwrap } from 'solid-js/store';
import { dict } from '../../core/stores/ui';
import { Avatar } from '../../core/ui/primitives';
import { createListWindow } from '../../core/ui/list-window';
import { activeServer, canBan, canKick, navStore, type NavMember } from '../nav';
import { banServerMember, groupMembers, hasShield, isSelf, kickServerMember, menuPosition, profileFromMember } from '../members';
import { openDmWithUser } from '../friends';
import { writeClipboard } from '../report';
import { MenuItem, MenuSeparator, PointerMenu } from './common';
import { safeRoleColor } from '../../core/ui/safe';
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
      <Avatar src={m().avatarColor} name={m().displayName || m().username} size="sm" status={m().online ? 'online' : 'offline'} />
      <span class="min-w-0 flex-1">
        <span class="flex items-center gap-1">
          <span class="truncate text-sm font-medium" dir="auto" data-testid="member-name" style={{ color: safeRoleColor(m().roleColor) }}>
            {m().displayName || m().username}
          </span>
          <Show
            when={owner()}
            fallback={
              <Show when={hasShield(m())}>
                <span title="مشرف">🛡️</span>
              </Show>
            }
          >
            <span title="مالك السيرفر">👑</span>
          </Show>
        </span>
        <span
          class="block truncate text-xs"
          dir={m().activity?.name || m().customStatus ? 'auto' : 'ltr'}
          classList={{ 'text-ok': !!m().activity?.name, 'text-fg-3': !m().activity?.name }}
          data-testid="member-status"
        >
          <Show when={m().activity?.name} fallback={m().customStatus || `@${m().username}`}>
            يلعب <bdi>{m().activity!.name}</bdi>
          </Show>
        </span>
      </span>
    </button>
  );
}

const ROW_HEIGHT = 44;
const HEAD_HEIGHT = 32;
const OVERSCAN = 400;
type GroupKey = 'managers' | 'online' | 'offline';
type Head = { readonly head: GroupKey };
// A row is its member record itself: an unchanged record keeps its node, and a list of thousands
// costs no wrapper or lookup table per member each time it is grouped.
type Item = Head | NavMember;
const HEADS: Record<GroupKey, Head> = { managers: { head: 'managers' }, online: { head: 'online' }, offline: { head: 'offline' } };
const isHead = (it: Item): it is Head => it === HEADS.managers || it === HEADS.online || it === HEADS.offline;

export function MemberList() {
  // Member records are replaced whenever they change (never edited in place), so the list is
  // grouped from the plain records: no store wrapper per member of a long list.
  const groups = createMemo(() => groupMembers(unwrap(navStore.members), activeServer()));
  const items = createMemo(() => {
    const out: Item[] = [];
    for (const key of ['managers', 'online', 'offline'] as const) {
      const list = groups()[key];
      if (!list.length) continue;
      out.push(HEADS[key]);
      for (const m of list) out.push(m);
    }
    return out;
  });
  // Rows and headings have fixed heights, each drawn in a box of its height.
  const height = (it: Item) => (isHead(it) ? HEAD_HEIGHT : ROW_HEIGHT);
  const win = createListWindow<Item>(() => items(), height, OVERSCAN);
  const [menu, setMenu] = createSignal<{ x: number; y: number; member: NavMember } | null>(null);
  const openMenu = (e: MouseEvent, member: NavMember) => {
    e.preventDefault();
    setMenu({ ...menuPosition(e.clientX, e.clientY, window.innerWidth, window.innerHeight, MENU_MARGIN_X, MENU_MARGIN_Y), member });
  };
  const act = (run: () => void) => () => {
    setMenu(null);
    run();
  };
  const title = (key: GroupKey) =>
    `${key === 'managers' ? 'إدارة القورفل' : key === 'online' ? dict().onlineLabel : dict().offlineLabel} — ${groups()[key].length}`;
  return (
    <aside class="flex w-60 shrink-0 flex-col bg-surface-1" data-testid="member-list" aria-label={dict().membersHeader}>
      <h3 class="px-4 pb-1 pt-3 text-xs font-semibold text-fg-3" data-testid="members-header">
        {dict().membersHeader} — {navStore.members.length}
      </h3>
      <div ref={win.attach} class="min-h-0 flex-1 overflow-y-auto px-2">
        <div style={{ height: `${win.before()}px` }} />
        <For each={win.visible()}>
          {(it) => (
            <div style={{ height: `${height(it)}px` }}>
              {isHead(it) ? (
                <h4 class="flex h-8 items-end px-2 pb-1 text-xs font-semibold text-fg-3" data-testid={`member-group-${it.head}`}>
                  {title(it.head)}
                </h4>
              ) : (
                <MemberRow member={it} onMenu={openMenu} />
              )}
            </div>
          )}
        </For>
        <div style={{ height: `${win.after()}px` }} />
      </div>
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
