// The server settings' roles: the open server's roles, found by name, and the editor of one.
import { createSignal, For, Show } from 'solid-js';
import { Button } from '../../core/ui/primitives';
import { ACCENT, safeRoleColor } from '../../core/ui/safe';
import { activeServerRoles, navStore, setNavStore } from '../nav';
import { createRole, deleteRole, holdsRole, MEMBER_BITS, NEW_ROLE_COLOR, NEW_ROLE_NAME } from '../roles';
import { RoleEditor, type RoleEditorTab } from './role-editor';

export function SettingsRoles() {
  const [editing, setEditing] = createSignal(false);
  const [sub, setSub] = createSignal<RoleEditorTab>('display');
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
                  <span class="ms-auto text-xs text-fg-3">{navStore.members.filter((m) => holdsRole(m, r.id)).length} أعضاء</span>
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
