// The server settings: overview, roles with their editor, members, custom emojis and webhooks.
import { createEffect, createSignal, For, Match, on, onCleanup, Show, Switch } from 'solid-js';
import { Portal } from 'solid-js/web';
import { Avatar, Button } from '../../core/ui/primitives';
import { activeServer, activeServerRoles, navStore, setNavStore, textChannels, type Role } from '../nav';
import { PERMISSION_CATALOGUE } from '../permissions';
import {
  addCustomEmoji,
  createRole,
  createWebhook,
  deleteRole,
  emojiNameFromFile,
  MEMBER_BITS,
  NEW_ROLE_COLOR,
  NEW_ROLE_NAME,
  removeCustomEmoji,
  removeWebhook,
  setMemberRole,
  toggleMemberRole,
  updateActiveServer,
  updateRole,
  visibleEmojis,
  visibleWebhooks,
} from '../roles';
import { ACCENT, bannerStyle, safeImage, safeRoleColor } from '../../core/ui/safe';

const SWATCHES = ['#ef4444', '#f97316', '#f59e0b', '#10b981', '#06b6d4', '#3b82f6', '#8b5cf6', '#ec4899', '#949ba4'];
const SERVER_BANNERS = [
  'linear-gradient(135deg, #14161b, #22252c)',
  'linear-gradient(135deg, #ec4899, #f43f5e)',
  'linear-gradient(135deg, #ef4444, #f97316)',
  'linear-gradient(135deg, #f59e0b, #eab308)',
  'linear-gradient(135deg, #10b981, #06b6d4)',
  'linear-gradient(135deg, #3b82f6, #6366f1)',
  'linear-gradient(135deg, #8b5cf6, #d946ef)',
  'linear-gradient(135deg, #2b2e36, #14161b)',
];
type Tab = 'overview' | 'roles' | 'members' | 'emojis' | 'integrations';
const TABS: Array<[Tab, string]> = [
  ['roles', 'الأدوار والرتب (Roles)'],
  ['members', 'الأعضاء (Members)'],
  ['emojis', 'الإيموجيات (Emojis)'],
  ['integrations', 'الـ Webhooks والبوتات'],
  ['overview', 'بروفايل السيرفر'],
];

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(file);
  });
}

const holds = (m: { roleIds?: string[]; roleId?: string }, roleId: string) =>
  m.roleIds && m.roleIds.length ? m.roleIds.includes(roleId) : m.roleId === roleId;

function Overview() {
  const s = activeServer();
  const [name, setName] = createSignal(s?.name ?? '');
  const [icon, setIcon] = createSignal(s?.iconColor || ACCENT);
  const [banner, setBanner] = createSignal(s?.bannerColor || SERVER_BANNERS[0]);
  const [description, setDescription] = createSignal(s?.description ?? '');
  const [saved, setSaved] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  const save = () => {
    if (!name().trim()) return;
    updateActiveServer({ name: name().trim(), iconColor: icon(), bannerColor: banner(), description: description().trim() });
    setSaved(true);
    clearTimeout(timer);
    timer = setTimeout(() => setSaved(false), 2500);
  };
  return (
    <div class="flex flex-col gap-4">
      <div>
        <h3 class="text-xl font-semibold">بروفايل القورفل</h3>
        <p class="text-sm text-fg-3">خصص هوية ومظهر سيرفرك</p>
      </div>
      <label class="flex flex-col gap-1 text-sm">
        اسم القورفل
        <input dir="auto" class="h-10 rounded-md border border-line-strong bg-surface-1 px-3" value={name()} onInput={(e) => setName(e.currentTarget.value)} />
      </label>
      <div class="flex flex-col gap-2 text-sm">
        أيقونة السيرفر
        <div class="flex flex-wrap items-center gap-2">
          <label class="cursor-pointer rounded-md bg-surface-3 px-3 py-1">
            رفع صورة
            <input
              type="file"
              accept="image/*"
              class="hidden"
              onChange={async (e) => {
                const f = e.currentTarget.files?.[0];
                if (!f) return;
                try {
                  const url = await readDataUrl(f);
                  if (safeImage(url)) setIcon(url);
                } catch {
                  /* unreadable: no icon */
                }
              }}
            />
          </label>
          <For each={SWATCHES}>
            {(c) => (
              <button
                type="button"
                aria-label={`لون ${c}`}
                class="h-7 w-7 rounded-full"
                classList={{ 'ring-2 ring-white': icon() === c }}
                style={{ 'background-color': c }}
                onClick={() => setIcon(c)}
              />
            )}
          </For>
        </div>
      </div>
      <div class="flex flex-col gap-2 text-sm">
        بانر السيرفر
        <div class="grid grid-cols-4 gap-2">
          <For each={SERVER_BANNERS}>
            {(b) => (
              <button
                type="button"
                class="h-10 rounded-md"
                classList={{ 'ring-2 ring-white': banner() === b }}
                style={bannerStyle(b, SERVER_BANNERS[0])}
                onClick={() => setBanner(b)}
              />
            )}
          </For>
        </div>
      </div>
      <label class="flex flex-col gap-1 text-sm">
        نبذة عن القورفل
        <textarea
          rows="3"
          dir="auto"
          class="rounded-md border border-line-strong bg-surface-1 p-2"
          value={description()}
          onInput={(e) => setDescription(e.currentTarget.value)}
        />
      </label>
      <div class="flex items-center gap-3">
        <Button variant="primary" onclick={save}>
          حفظ التغييرات
        </Button>
        <Show when={saved()}>
          <span class="text-sm text-ok">تم الحفظ بنجاح!</span>
        </Show>
      </div>
    </div>
  );
}

function RoleEditor(props: {
  role: Role;
  onBack: () => void;
  sub: 'display' | 'permissions' | 'members';
  setSub: (s: 'display' | 'permissions' | 'members') => void;
}) {
  const [adding, setAdding] = createSignal(false);
  const r = () => props.role;
  const holders = () => navStore.members.filter((m) => holds(m, r().id));
  const others = () => navStore.members.filter((m) => !holds(m, r().id));
  const sub = (id: 'display' | 'permissions' | 'members', label: string) => (
    <button type="button" class="rounded-md px-3 py-1 text-sm" classList={{ 'bg-surface-4': props.sub === id }} onClick={() => props.setSub(id)}>
      {label}
    </button>
  );
  return (
    <div class="flex flex-col gap-3" data-testid="role-editor">
      <button type="button" class="self-start text-sm text-fg-3 hover:text-fg" onClick={() => props.onBack()}>
        ← العودة للأدوار
      </button>
      <h3 class="text-lg font-semibold" dir="auto">
        تعديل الدور — {r().name}
      </h3>
      <div class="flex gap-2">
        {sub('display', 'المظهر (Display)')}
        {sub('permissions', 'الصلاحيات (Permissions)')}
        {sub('members', `الأعضاء (${holders().length})`)}
      </div>
      <Switch>
        <Match when={props.sub === 'display'}>
          <label class="flex flex-col gap-1 text-sm">
            اسم الدور
            <input
              dir="auto"
              class="h-10 rounded-md border border-line-strong bg-surface-1 px-3"
              value={r().name}
              onInput={(e) => updateRole(r().id, { name: e.currentTarget.value })}
            />
          </label>
          <div class="flex flex-col gap-2 text-sm">
            لون الدور
            <div class="flex flex-wrap items-center gap-2">
              <For each={SWATCHES}>
                {(c) => (
                  <button
                    type="button"
                    aria-label={`لون ${c}`}
                    class="h-7 w-7 rounded-full"
                    classList={{ 'ring-2 ring-white': r().color === c }}
                    style={{ 'background-color': c }}
                    onClick={() => updateRole(r().id, { color: c })}
                  />
                )}
              </For>
              <input
                type="color"
                value={safeRoleColor(r().color)?.startsWith('#') ? r().color : '#6d5ef5'}
                onInput={(e) => updateRole(r().id, { color: e.currentTarget.value })}
              />
              <input
                dir="ltr"
                class="h-8 w-24 rounded-md border border-line-strong bg-surface-1 px-2 font-mono"
                value={r().color}
                onInput={(e) => {
                  const v = e.currentTarget.value.trim();
                  if (safeRoleColor(v)) updateRole(r().id, { color: v });
                }}
              />
            </div>
          </div>
        </Match>
        <Match when={props.sub === 'permissions'}>
          <div class="flex items-center justify-between">
            <p class="text-sm text-fg-3">تبديل الصلاحيات الممنوحة لهذا الدور</p>
            <Button size="sm" onclick={() => updateRole(r().id, { permissions: 0 })}>
              إلغاء جميع الصلاحيات
            </Button>
          </div>
          <For each={PERMISSION_CATALOGUE}>
            {(p) => {
              const on = () => (r().permissions & p.bit) === p.bit;
              return (
                <div class="flex items-center justify-between gap-3 rounded-md bg-surface-2 p-3">
                  <div>
                    <p class="font-medium">{p.title}</p>
                    <p class="text-xs text-fg-3">{p.description}</p>
                  </div>
                  <button
                    type="button"
                    role="switch"
                    aria-checked={on()}
                    aria-label={`تبديل ${p.title}`}
                    class="h-6 w-11 rounded-full transition-colors"
                    classList={{ 'bg-ok': on(), 'bg-surface-4': !on() }}
                    onClick={() => updateRole(r().id, { permissions: on() ? r().permissions & ~p.bit : r().permissions | p.bit })}
                  >
                    <span
                      class="block h-5 w-5 rounded-full bg-white transition-transform"
                      style={{ transform: on() ? 'translateX(-1.25rem)' : 'translateX(-0.125rem)' }}
                    />
                  </button>
                </div>
              );
            }}
          </For>
        </Match>
        <Match when={props.sub === 'members'}>
          <div class="flex items-center justify-between">
            <p class="text-sm">الأعضاء الذين يملكون هذا الدور ({holders().length})</p>
            <Button size="sm" onclick={() => setAdding(!adding())}>
              إضافة عضو
            </Button>
          </div>
          <Show when={adding()}>
            <div class="rounded-md border border-line-strong bg-surface-0 p-1">
              <For each={others()} fallback={<p class="p-2 text-sm text-fg-3">الجميع يملكون هذا الدور</p>}>
                {(m) => (
                  <button
                    type="button"
                    class="flex w-full items-center gap-2 rounded px-2 py-1 hover:bg-surface-3"
                    onClick={() => {
                      toggleMemberRole(m.userId, r().id);
                      setAdding(false);
                    }}
                  >
                    <Avatar src={m.avatarColor} name={m.displayName || m.username} size="xs" />
                    <span dir="auto">{m.displayName || m.username}</span>
                  </button>
                )}
              </For>
            </div>
          </Show>
          <For each={holders()} fallback={<p class="text-sm text-fg-3">لا يوجد أعضاء في هذا الدور بعد</p>}>
            {(m) => (
              <div class="flex items-center gap-2 rounded-md bg-surface-2 px-2 py-1">
                <Avatar src={m.avatarColor} name={m.displayName || m.username} size="xs" />
                <span class="flex-1" dir="auto">
                  {m.displayName || m.username}
                </span>
                <button type="button" title="إزالة الدور" class="text-fg-3 hover:text-danger" onClick={() => toggleMemberRole(m.userId, r().id)}>
                  ✕
                </button>
              </div>
            )}
          </For>
        </Match>
      </Switch>
    </div>
  );
}

function Roles() {
  const [editing, setEditing] = createSignal(false);
  const [sub, setSub] = createSignal<'display' | 'permissions' | 'members'>('display');
  const [search, setSearch] = createSignal('');
  // Only a role of the open server is ever edited.
  const role = () => activeServerRoles().find((r) => r.id === navStore.selectedRoleId) ?? activeServerRoles()[0];
  const list = () => activeServerRoles().filter((r) => r.name.toLowerCase().includes(search().toLowerCase()));
  const open = (id: string) => {
    setNavStore('selectedRoleId', id);
    setSub('display');
    setEditing(true);
  };
  return (
    <Show
      when={editing() && role()}
      fallback={
        <div class="flex flex-col gap-3">
          <div>
            <h3 class="text-xl font-semibold">الأدوار والرتب (Roles)</h3>
            <p class="text-sm text-fg-3">استخدم الأدوار لتقسيم أعضاء سيرفرك وتعيين الصلاحيات لهم</p>
          </div>
          <div class="flex gap-2">
            <input
              dir="auto"
              placeholder="البحث في الأدوار..."
              class="h-9 flex-1 rounded-md border border-line-strong bg-surface-1 px-3"
              value={search()}
              onInput={(e) => setSearch(e.currentTarget.value)}
            />
            <Button
              variant="primary"
              data-testid="role-create"
              onclick={() => {
                createRole(NEW_ROLE_NAME, NEW_ROLE_COLOR, MEMBER_BITS);
                if (navStore.selectedRoleId) open(navStore.selectedRoleId);
              }}
            >
              إنشاء دور
            </Button>
          </div>
          <For each={list()}>
            {(r) => (
              <div class="flex items-center gap-2 rounded-md bg-surface-2 px-3 py-2" data-testid="role-row">
                <button type="button" class="flex flex-1 items-center gap-2 text-start" onClick={() => open(r.id)}>
                  <span class="h-3 w-3 rounded-full" style={{ 'background-color': safeRoleColor(r.color) ?? ACCENT }} />
                  <span dir="auto" style={{ color: safeRoleColor(r.color) }}>
                    {r.name}
                  </span>
                  <span class="ms-auto text-xs text-fg-3">{navStore.members.filter((m) => holds(m, r.id)).length} أعضاء</span>
                </button>
                <Show when={!r.isDefault}>
                  <button type="button" title="حذف الدور" class="text-fg-3 hover:text-danger" onClick={() => deleteRole(r.id)}>
                    🗑
                  </button>
                </Show>
                <button type="button" title="تعديل" class="text-fg-3 hover:text-fg" onClick={() => open(r.id)}>
                  ✎
                </button>
              </div>
            )}
          </For>
        </div>
      }
    >
      <RoleEditor role={role()!} onBack={() => setEditing(false)} sub={sub()} setSub={setSub} />
    </Show>
  );
}

function Members() {
  const options = () => (activeServerRoles().length ? activeServerRoles() : navStore.roles);
  return (
    <div class="flex flex-col gap-3">
      <div>
        <h3 class="text-xl font-semibold">أعضاء القورفل ({navStore.members.length})</h3>
        <p class="text-sm text-fg-3">عيّن الرتب والأدوار لكل عضو في القورفل</p>
      </div>
      <For each={navStore.members}>
        {(m) => {
          const known = () => navStore.roles.some((r) => r.id === m.roleId);
          const value = () => (known() ? m.roleId : (navStore.roles.find((r) => r.name === m.roleName)?.id ?? ''));
          return (
            <div class="flex items-center gap-3 rounded-md bg-surface-2 px-3 py-2">
              <Avatar src={m.avatarColor} name={m.displayName || m.username} size="sm" />
              <span class="min-w-0 flex-1">
                <span class="block truncate" dir="auto" style={{ color: safeRoleColor(m.roleColor) }}>
                  {m.displayName || m.username}
                </span>
                <span class="block text-xs text-fg-3" dir="ltr">
                  @{m.username}
                </span>
              </span>
              <select class="h-8 rounded-md bg-surface-1 px-2 text-sm" value={value()} onChange={(e) => setMemberRole(m.userId, e.currentTarget.value)}>
                <Show when={!known() && !value()}>
                  <option value="">{m.roleName || 'عضو'}</option>
                </Show>
                <For each={options()}>{(r) => <option value={r.id}>{r.name}</option>}</For>
              </select>
            </div>
          );
        }}
      </For>
    </div>
  );
}

function Emojis() {
  return (
    <div class="flex flex-col gap-3">
      <div class="flex items-center justify-between">
        <div>
          <h3 class="text-xl font-semibold">الإيموجيات المخصصة</h3>
          <p class="text-sm text-fg-3">إيموجيات خاصة يمكن لأعضاء القورفل استخدامها</p>
        </div>
        <label class="cursor-pointer rounded-md bg-accent px-3 py-1.5 text-sm text-white">
          رفع إيموجي
          <input
            type="file"
            accept="image/*,.gif"
            class="hidden"
            onChange={async (e) => {
              const f = e.currentTarget.files?.[0];
              if (!f) return;
              try {
                const url = await readDataUrl(f);
                if (safeImage(url)) addCustomEmoji(emojiNameFromFile(f.name), url);
              } catch {
                /* unreadable: no emoji */
              }
            }}
          />
        </label>
      </div>
      <div class="grid grid-cols-3 gap-2">
        <For each={visibleEmojis()} fallback={<p class="text-sm text-fg-3">لا توجد إيموجيات مخصصة مرفوعة بعد</p>}>
          {(e) => (
            <div class="flex items-center gap-2 rounded-md bg-surface-2 p-2">
              <Show when={safeImage(e.url)}>{(src) => <img src={src()} alt={e.name} class="h-8 w-8 object-contain" />}</Show>
              <span class="flex-1 truncate font-mono text-sm" dir="ltr">
                :{e.name}:
              </span>
              <button type="button" title="حذف الإيموجي" class="text-fg-3 hover:text-danger" onClick={() => removeCustomEmoji(e.id)}>
                ✕
              </button>
            </div>
          )}
        </For>
      </div>
    </div>
  );
}

function Integrations() {
  const [name, setName] = createSignal('');
  const [channel, setChannel] = createSignal('');
  return (
    <div class="flex flex-col gap-3">
      <div>
        <h3 class="text-xl font-semibold">الـ Webhooks</h3>
        <p class="text-sm text-fg-3">روابط إرسال آلية وبوتات للقنوات</p>
      </div>
      <div class="flex flex-col gap-2 rounded-md bg-surface-2 p-3">
        <p class="font-medium">إنشاء Webhook جديد</p>
        <input
          dir="auto"
          placeholder="اسم البوت / Webhook"
          class="h-9 rounded-md border border-line-strong bg-surface-1 px-3"
          value={name()}
          onInput={(e) => setName(e.currentTarget.value)}
        />
        <select class="h-9 rounded-md bg-surface-1 px-2" value={channel()} onChange={(e) => setChannel(e.currentTarget.value)}>
          <option value="">اختر القناة</option>
          <For each={textChannels()}>{(c) => <option value={c.id}>#{c.name}</option>}</For>
        </select>
        <Button
          variant="primary"
          disabled={!channel()}
          onclick={() => {
            createWebhook(channel(), name());
            setName('');
            setChannel('');
          }}
        >
          إنشاء Webhook
        </Button>
      </div>
      <For each={visibleWebhooks()}>
        {(w) => (
          <div class="flex items-center gap-2 rounded-md bg-surface-2 p-2">
            <span class="font-medium" dir="auto">
              {w.name}
            </span>
            <code class="flex-1 select-all truncate text-xs text-fg-3" dir="ltr">
              .../webhooks/{w.token}
            </code>
            <button type="button" title="حذف Webhook" class="text-fg-3 hover:text-danger" onClick={() => removeWebhook(w.id)}>
              ✕
            </button>
          </div>
        )}
      </For>
    </div>
  );
}

export function ServerSettingsModal() {
  const close = () => setNavStore('showServerSettingsModal', false);
  createEffect(
    on(
      () => navStore.showServerSettingsModal,
      (open) => {
        if (!open) return;
        const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
        window.addEventListener('keydown', onKey);
        onCleanup(() => window.removeEventListener('keydown', onKey));
      },
    ),
  );
  return (
    <Show when={navStore.showServerSettingsModal}>
      <Portal>
        <div role="dialog" aria-modal="true" aria-label="إعدادات القورفل والأدوار" data-testid="server-settings" class="window-layer z-40 flex bg-surface-1">
          <nav class="flex w-64 flex-col gap-1 bg-surface-0 p-4">
            <p class="mb-2 truncate px-2 text-xs font-semibold text-fg-3" dir="auto">
              {activeServer()?.name ?? ''}
            </p>
            <For each={TABS}>
              {([id, label]) => (
                <button
                  type="button"
                  data-testid={`server-settings-tab-${id}`}
                  class="rounded-md px-3 py-1.5 text-start text-sm"
                  classList={{ 'bg-surface-4 text-fg': navStore.serverSettingsTab === id, 'text-fg-2 hover:bg-surface-3': navStore.serverSettingsTab !== id }}
                  onClick={() => setNavStore('serverSettingsTab', id)}
                >
                  {label}
                </button>
              )}
            </For>
            <div class="mt-auto">
              <Button class="w-full" onclick={close}>
                إغلاق الإعدادات (ESC)
              </Button>
            </div>
          </nav>
          <div class="relative flex-1 overflow-y-auto p-8">
            <button
              type="button"
              title="إغلاق الإعدادات (ESC)"
              aria-label="إغلاق الإعدادات"
              class="absolute end-6 top-6 flex flex-col items-center text-fg-3 hover:text-fg"
              onClick={close}
            >
              <span class="flex h-9 w-9 items-center justify-center rounded-full border border-line-strong">✕</span>
              <span class="text-xs">ESC</span>
            </button>
            <div class="max-w-2xl">
              <Switch>
                <Match when={navStore.serverSettingsTab === 'overview'}>
                  <Overview />
                </Match>
                <Match when={navStore.serverSettingsTab === 'roles'}>
                  <Roles />
                </Match>
                <Match when={navStore.serverSettingsTab === 'members'}>
                  <Members />
                </Match>
                <Match when={navStore.serverSettingsTab === 'emojis'}>
                  <Emojis />
                </Match>
                <Match when={navStore.serverSettingsTab === 'integrations'}>
                  <Integrations />
                </Match>
              </Switch>
            </div>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
