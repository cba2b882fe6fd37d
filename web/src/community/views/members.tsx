// The member column of the open server and its context menu.
import { createMemo, createSignal, For, onCleanup, onMount, Show } from 'solid-js';
import { unwrap } from 'solid-js/store';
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

/** The rows of a long list that lie in or near the viewport; nodes of rows that stay visible are kept. */
function useWindow(items: () => Item[], box: () => HTMLElement | undefined) {
  const [scroll, setScroll] = createSignal(0);
  const [height, setHeight] = createSignal(800);
  const layout = createMemo(() => {
    const list = items();
    const tops = new Float64Array(list.length);
    let y = 0;
    for (let i = 0; i < list.length; i++) {
      tops[i] = y;
      y += isHead(list[i]) ? HEAD_HEIGHT : ROW_HEIGHT;
    }
    return { list, tops, total: y };
  });
  const range = createMemo(
    () => {
      const { list, tops } = layout();
      const from = scroll() - OVERSCAN;
      const to = scroll() + height() + OVERSCAN;
      // The first item whose bottom reaches the range (tops rise with the index), then those up to its end.
      let lo = 0;
      let hi = list.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (tops[mid] + ROW_HEIGHT < from) lo = mid + 1;
        else hi = mid;
      }
      let end = lo;
      while (end < list.length && tops[end] <= to) end++;
      return { start: lo, end };
    },
    undefined,
    { equals: (x, y) => x.start === y.start && x.end === y.end },
  );
  const visible = createMemo(() => {
    const { start, end } = range();
    return layout().list.slice(start, end);
  });
  /** The top of the drawn item at this index of `visible`. */
  const topOf = (index: number) => layout().tops[range().start + index] ?? 0;
  onMount(() => {
    const el = box();
    if (!el) return;
    const measure = () => setHeight(el.clientHeight || 800);
    measure();
    const onScroll = () => setScroll(el.scrollTop);
    el.addEventListener('scroll', onScroll, { passive: true });
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    onCleanup(() => {
      el.removeEventListener('scroll', onScroll);
      ro?.disconnect();
    });
  });
  return { layout, visible, topOf };
}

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
  let box: HTMLDivElement | undefined;
  const { layout, visible, topOf } = useWindow(() => items(), () => box);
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
      <div ref={box} class="min-h-0 flex-1 overflow-y-auto px-2">
        <div class="relative" style={{ height: `${layout().total}px` }}>
          <For each={visible()}>
            {(it, index) => (
              <div class="absolute inset-x-0" style={{ transform: `translateY(${topOf(index())}px)` }}>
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
        </div>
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
