// The channel sidebar: server menu, the two categories, rows, context menu, drag and the create dialog.
import { createMemo, createSignal, For, onCleanup, Show, type JSX } from 'solid-js';
import { Dynamic } from 'solid-js/web';
import { dict, setUiStore, uiStore } from '../../core/stores/ui';
import { Button, Modal } from '../../core/ui/primitives';
import { Hash, Volume2 } from '../../core/ui/icons';
import { selectTextChannel } from '../nav';
import { voiceChannelHandler } from '../extensions';
import { activeServer, canManageChannels, isServerOwner, navStore, setNavStore, textChannels, voiceChannels, type NavChannel } from '../nav';
import { createChannelFromForm, CONTEXT_MENU_MARGIN, openCreateChannel, removeChannel } from '../channels';
import { createServerInvite } from '../servers';
import { menuPosition } from '../members';
import { ConfirmDialog, ErrorBox, MenuItem, MenuSeparator } from './common';
import { InviteModal } from './servers';
import { DmList } from './friends';
import { ChannelMenu } from './channel-menu';
import { createChannelDrag, DragGhost } from './channel-drag';
import { createListWindow } from '../../core/ui/list-window';
import { dialogStore, setDialogStore } from '../dialogs';

/** Heights drawn rows are expected to take before they are measured. */
const HEAD_PX = 28;
const ROW_PX = 32;
const VOICE_ROW_PX = 36;
type ListItem = { head: 'text' | 'voice' } | NavChannel;
const HEADS = { text: { head: 'text' }, voice: { head: 'voice' } } as const;

export function ServerHeaderMenu() {
  const [open, setOpen] = createSignal(false);
  let box: HTMLDivElement | undefined;
  const away = (e: MouseEvent) => {
    if (box && e.target instanceof Node && !box.contains(e.target)) setOpen(false);
  };
  window.addEventListener('mousedown', away, true);
  onCleanup(() => window.removeEventListener('mousedown', away, true));
  const item = (run: () => void) => () => {
    setOpen(false);
    run();
  };
  const openSettings = (tab: 'members' | 'roles') => setNavStore({ showServerSettingsModal: true, serverSettingsTab: tab });
  return (
    <div ref={box} class="relative border-b border-line" onKeyDown={(e) => e.key === 'Escape' && setOpen(false)}>
      <button
        type="button"
        data-testid="server-header"
        aria-expanded={open()}
        onClick={() => setOpen(!open())}
        class="flex h-12 w-full items-center gap-2 px-4 text-start font-semibold hover:bg-surface-3"
      >
        <span class="truncate" dir="auto">
          {activeServer()?.name ?? 'قورفلي'}
        </span>
        <Show when={isServerOwner()}>
          <span title="مالك السيرفر" class="text-gold">
            👑
          </span>
        </Show>
        <span class="ms-auto text-fg-3">{open() ? '✕' : '⌄'}</span>
      </button>
      <Show when={open()}>
        <div role="menu" data-testid="server-menu" class="absolute inset-x-2 top-12 z-30 rounded-lg border border-line-strong bg-surface-0 p-1 shadow-modal">
          <MenuItem onSelect={item(() => {})}>تعزيز القورفل (Boost)</MenuItem>
          <MenuItem data-testid="server-menu-invite" onSelect={item(() => void createServerInvite())}>
            دعوة أصدقاء (Invite)
          </MenuItem>
          <Show when={isServerOwner() || canManageChannels()}>
            <MenuSeparator />
            <MenuItem data-testid="server-menu-settings" onSelect={item(() => openSettings('members'))}>
              إعدادات السيرفر
            </MenuItem>
            <MenuItem onSelect={item(() => openSettings('roles'))}>الأدوار والرتب (Roles)</MenuItem>
            <MenuItem data-testid="server-menu-new-channel" onSelect={item(() => openCreateChannel('text'))}>
              إنشاء روم جديد
            </MenuItem>
          </Show>
          <Show when={!isServerOwner()}>
            <MenuSeparator />
            <MenuItem danger onSelect={item(() => {})}>
              مغادرة القورفل
            </MenuItem>
          </Show>
        </div>
      </Show>
    </div>
  );
}

function CategoryHeader(props: { title: string; collapsed: boolean; onToggle: () => void; kind: 'text' | 'voice' }) {
  return (
    <div class="group mt-3 flex items-center px-1">
      <button
        type="button"
        aria-expanded={!props.collapsed}
        data-testid={`category-${props.kind}`}
        onClick={() => props.onToggle()}
        class="flex flex-1 items-center gap-1 text-xs font-semibold uppercase text-fg-3 hover:text-fg-2"
      >
        <span class="inline-block transition-transform" style={{ transform: props.collapsed ? 'rotate(-90deg)' : 'none' }}>
          ⌄
        </span>
        {props.title}
      </button>
      <Show when={canManageChannels()}>
        <button
          type="button"
          title="إضافة قناة"
          aria-label="إضافة قناة"
          data-testid={`add-channel-${props.kind}`}
          class="px-1 text-lg leading-none text-fg-3 hover:text-fg"
          onClick={() => openCreateChannel(props.kind)}
        >
          +
        </button>
      </Show>
    </div>
  );
}

function TextChannelRow(props: {
  channel: NavChannel;
  drop: 'before' | 'after' | null;
  onMenu: (e: MouseEvent, c: NavChannel) => void;
  onStartDrag: (e: PointerEvent, c: NavChannel) => void;
}) {
  const active = () => navStore.activeTextChannelId === props.channel.id && navStore.activeChannelKind === 'text';
  const unread = () => !!props.channel.hasUnread && !active();
  return (
    <div data-channel-id={props.channel.id} class="relative">
      <Show when={props.drop === 'before'}>
        <div class="absolute inset-x-1 top-0 h-0.5 rounded bg-accent" />
      </Show>
      <div
        role="button"
        tabindex="0"
        data-testid="text-channel"
        data-active={active() ? 'true' : 'false'}
        class="group flex cursor-pointer items-center gap-1.5 rounded-md px-2 py-1.5 text-sm"
        classList={{
          'bg-surface-4 text-fg': active(),
          'font-semibold text-fg': unread(),
          'text-fg-3 hover:bg-surface-3 hover:text-fg-2': !active() && !unread(),
        }}
        onClick={() => selectTextChannel(props.channel.id)}
        onKeyDown={(e) => e.key === 'Enter' && selectTextChannel(props.channel.id)}
        onContextMenu={(e) => props.onMenu(e, props.channel)}
      >
        <Show when={unread()}>
          <span aria-label="غير مقروء" class="absolute -start-1 h-2 w-1 rounded-e bg-fg" />
        </Show>
        <Show when={canManageChannels()}>
          <span
            title="اسحب لإعادة الترتيب"
            aria-label="سحب القناة"
            class="cursor-grab text-fg-3 opacity-0 group-hover:opacity-100"
            onPointerDown={(e) => props.onStartDrag(e, props.channel)}
          >
            ⋮⋮
          </span>
        </Show>
        <span class="w-4 shrink-0 text-center text-base leading-none text-fg-3" aria-hidden="true">
          {props.channel.isPrivate ? '🔒' : '#'}
        </span>
        <span class="truncate" dir="auto">
          {props.channel.name}
        </span>
        <Show when={(props.channel.mentionCount ?? 0) > 0}>
          <span class="ms-auto rounded-full bg-danger px-1.5 text-xs font-bold text-white">{props.channel.mentionCount}</span>
        </Show>
        <Show when={canManageChannels()}>
          <button
            type="button"
            title="حذف القناة"
            aria-label="حذف القناة"
            data-testid="delete-channel"
            class="ms-auto text-fg-3 opacity-0 hover:text-danger group-hover:opacity-100"
            onClick={(e) => {
              e.stopPropagation();
              void removeChannel(props.channel.id);
            }}
          >
            ✕
          </button>
        </Show>
      </div>
      <Show when={props.drop === 'after'}>
        <div class="absolute inset-x-1 bottom-0 h-0.5 rounded bg-accent" />
      </Show>
    </div>
  );
}

export function ChannelSidebar(props: { footer?: JSX.Element }) {
  const [collapsed, setCollapsed] = createSignal({ text: false, voice: false });
  const [menu, setMenu] = createSignal<{ x: number; y: number; channel: NavChannel } | null>(null);
  const { drag, startDrag, dropFor, dragged } = createChannelDrag();

  const openMenu = (e: MouseEvent, channel: NavChannel) => {
    e.preventDefault();
    const p = menuPosition(e.clientX, e.clientY, window.innerWidth, window.innerHeight, CONTEXT_MENU_MARGIN);
    setMenu({ ...p, channel });
  };

  // One flat list, drawn windowed: a category header, then its rows unless it is collapsed.
  const items = createMemo(() => {
    const out: ListItem[] = [];
    for (const kind of navStore.categoryOrder) {
      out.push(HEADS[kind]);
      if (!collapsed()[kind]) out.push(...(kind === 'text' ? textChannels() : voiceChannels()));
    }
    return out;
  });
  const win = createListWindow<ListItem>(
    () => items(),
    (it) => ('head' in it ? HEAD_PX : it.kind === 'voice' ? VOICE_ROW_PX : ROW_PX),
  );

  return (
    <aside class="flex w-60 shrink-0 flex-col bg-surface-1" data-testid="channel-sidebar">
      <Show
        when={navStore.navMode === 'server'}
        fallback={
          <>
            <div class="flex h-12 items-center border-b border-line px-4 font-semibold">{dict().dmsTitle}</div>
            <DmList />
          </>
        }
      >
        <ServerHeaderMenu />
        <div ref={win.attach} class="flex-1 overflow-y-auto p-2" style={{ 'scrollbar-gutter': 'stable' }} data-channel-count={navStore.channels.length}>
          <div style={{ height: `${win.before()}px` }} />
          <For each={win.visible()}>
            {(item) => (
              <div style={{ display: 'flow-root' }} ref={(el) => win.measure(el, item)}>
                {'head' in item ? (
                  <CategoryHeader
                    kind={item.head}
                    title={item.head === 'text' ? dict().textChannelsHeader : dict().voiceChannelsHeader}
                    collapsed={collapsed()[item.head]}
                    onToggle={() => setCollapsed({ ...collapsed(), [item.head]: !collapsed()[item.head] })}
                  />
                ) : item.kind === 'voice' ? (
                  <div data-channel-id={item.id}>
                    <Dynamic
                      component={voiceChannelHandler()?.row}
                      chan={item}
                      canManage={canManageChannels()}
                      onStartDrag={(e: PointerEvent) => startDrag(e, item)}
                      onContextMenu={(e: MouseEvent) => openMenu(e, item)}
                      onDelete={() => void removeChannel(item.id)}
                      seen={() => win.seen(item)}
                    />
                  </div>
                ) : (
                  <TextChannelRow channel={item} drop={dropFor(item.id)} onMenu={openMenu} onStartDrag={startDrag} />
                )}
              </div>
            )}
          </For>
          <div style={{ height: `${win.after()}px` }} />
        </div>
      </Show>
      {props.footer}
      <InviteModal />
      <CreateChannelModal />
      <ConfirmDialog />
      <Show when={menu()}>
        {(open) => {
          // Captured: the items act after the menu (and this accessor) is gone.
          const at = open();
          return <ChannelMenu at={at} onClose={() => setMenu(null)} />;
        }}
      </Show>
      <Show when={dragged()}>{(c) => <DragGhost channel={c()} x={drag()?.x ?? 0} y={drag()?.y ?? 0} />}</Show>
    </aside>
  );
}

export function CreateChannelModal() {
  const close = () => {
    setDialogStore('showAddChannelForm', false);
    setUiStore('errorMessage', '');
  };
  const kindLabel = () => (navStore.newChannelKind === 'voice' ? 'صوتية وبث' : 'نصية');
  const kindButton = (kind: 'text' | 'voice', title: string, sub: string) => (
    <button
      type="button"
      data-testid={`channel-kind-${kind}`}
      aria-pressed={navStore.newChannelKind === kind}
      onClick={() => setNavStore('newChannelKind', kind)}
      class="flex flex-1 flex-col items-start rounded-lg border p-3 text-start"
      classList={{ 'border-accent bg-accent/10': navStore.newChannelKind === kind, 'border-line-strong hover:bg-surface-3': navStore.newChannelKind !== kind }}
    >
      <span class="font-medium">{title}</span>
      <span class="text-xs text-fg-3">{sub}</span>
    </button>
  );
  return (
    <Modal open={dialogStore.showAddChannelForm} onclose={close} title={`إنشاء قناة جديدة (${kindLabel()})`} maxWidth="md" data-testid="create-channel-modal">
      <form
        class="flex flex-col gap-4"
        onSubmit={(e) => {
          e.preventDefault();
          void createChannelFromForm();
        }}
      >
        <ErrorBox text={uiStore.errorMessage} data-testid="create-channel-error" />
        <label class="flex flex-col gap-1 text-sm font-medium">
          اسم القناة
          <span class="flex items-center gap-2 rounded-md border border-line-strong bg-surface-1 px-3">
            <Show when={navStore.newChannelKind === 'voice'} fallback={<Hash size={16} />}>
              <Volume2 size={16} />
            </Show>
            <input
              required
              dir="auto"
              data-testid="channel-name-input"
              placeholder="مثال: سوالف، ألعاب..."
              class="h-10 flex-1 bg-transparent outline-none"
              value={navStore.newChannelName}
              onInput={(e) => setNavStore('newChannelName', e.currentTarget.value)}
            />
          </span>
        </label>
        <div class="flex flex-col gap-2">
          <span class="text-sm font-medium">نوع القناة</span>
          <div class="flex gap-2">
            {kindButton('text', 'نصية', 'رسائل وصور')}
            {kindButton('voice', 'صوتية', 'محادثات وبث')}
          </div>
        </div>
        <label class="flex items-start gap-2 text-sm opacity-60">
          <input type="checkbox" disabled checked={false} data-testid="channel-private" class="mt-1" />
          <span>
            قناة خاصة (Private Channel)
            <span class="block text-xs text-fg-3">فقط الأعضاء الذين تختارهم يمكنهم الدخول</span>
            <span class="block text-xs text-gold">غير متاح بعد: لا يفرض الخادم القنوات الخاصة حتى الآن.</span>
          </span>
        </label>
        <div class="flex justify-end gap-2">
          <Button onclick={close}>إلغاء</Button>
          <button
            type="submit"
            data-testid="channel-create-submit"
            disabled={!navStore.newChannelName.trim()}
            class="inline-flex h-9 items-center rounded-md bg-accent px-4 text-sm font-medium text-white disabled:opacity-60"
          >
            إنشاء القناة
          </button>
        </div>
      </form>
    </Modal>
  );
}
