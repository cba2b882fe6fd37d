// One role of the open server: its name and colour, its permissions and who holds it.
import { createSignal, For, Match, Show, Switch } from 'solid-js';
import { Avatar, Button } from '../../core/ui/primitives';
import { safeRoleColor } from '../../core/ui/safe';
import { navStore, type Role } from '../nav';
import { PERMISSION_CATALOGUE } from '../permissions';
import { holdsRole, toggleMemberRole, updateRole } from '../roles';
import { ColorSwatches } from './color-swatches';

export type RoleEditorTab = 'display' | 'permissions' | 'members';

export function RoleEditor(props: { role: Role; onBack: () => void; sub: RoleEditorTab; setSub: (s: RoleEditorTab) => void }) {
  const [adding, setAdding] = createSignal(false);
  const r = () => props.role;
  const holders = () => navStore.members.filter((m) => holdsRole(m, r().id));
  const others = () => navStore.members.filter((m) => !holdsRole(m, r().id));
  const sub = (id: RoleEditorTab, label: string) => (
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
              <ColorSwatches value={r().color} onPick={(c) => updateRole(r().id, { color: c })} />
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
