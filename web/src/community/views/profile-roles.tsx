import { createMemo, For, Show } from 'solid-js';
import { ACCENT, safeRoleColor } from '../../core/ui/safe';
import { activeServerRoles, canManageRoles, isServerOwner, type NavMember, type Role } from '../nav';
import { roleSetOf, toggleMemberRole } from '../roles';

/** A profile card's roles in the open server; those who manage roles add and take them off here. */
export function ProfileRoles(props: { member: NavMember | null; picking: boolean; onPicking: (open: boolean) => void }) {
  const chips = createMemo((): Array<Pick<Role, 'id' | 'name' | 'color'> & { removable: boolean }> => {
    const m = props.member;
    if (!m) return [];
    const set = roleSetOf(m);
    const roles = activeServerRoles().filter((r) => set.includes(r.id));
    if (roles.length) return roles.map((r) => ({ id: r.id, name: r.name, color: r.color, removable: true }));
    return m.roleName ? [{ id: '', name: m.roleName, color: m.roleColor ?? ACCENT, removable: false }] : [];
  });
  const addable = () => {
    const ids = new Set(chips().map((c) => c.id));
    return activeServerRoles().filter((r) => !r.isDefault && !ids.has(r.id));
  };
  const editRoles = () => (isServerOwner() || canManageRoles()) && !!props.member;
  return (
    <>
      <h3 class="mt-4 text-xs font-semibold text-fg-3">الرتب (Roles)</h3>
      <div class="mt-1 flex flex-wrap items-center gap-1">
        <For each={chips()}>
          {(c) => (
            <span class="flex items-center gap-1 rounded-md bg-surface-2 px-2 py-0.5 text-xs">
              <span class="h-2 w-2 rounded-full" style={{ 'background-color': safeRoleColor(c.color) ?? ACCENT }} />
              <span dir="auto">{c.name}</span>
              <Show when={editRoles() && c.removable && chips().length > 1}>
                <button type="button" title="إزالة الدور" class="text-fg-3 hover:text-danger" onClick={() => toggleMemberRole(props.member!.userId, c.id)}>
                  ✕
                </button>
              </Show>
            </span>
          )}
        </For>
        <Show when={editRoles()}>
          <button type="button" title="إضافة رتبة" class="rounded-md bg-surface-2 px-2 text-sm" onClick={() => props.onPicking(!props.picking)}>
            +
          </button>
        </Show>
      </div>
      <Show when={props.picking}>
        <div class="mt-1 rounded-md border border-line-strong bg-surface-0 p-1">
          <For each={addable()} fallback={<p class="p-1 text-xs text-fg-3">لا توجد رتب إضافية</p>}>
            {(r) => (
              <button
                type="button"
                class="block w-full rounded px-2 py-1 text-start text-sm hover:bg-surface-3"
                onClick={() => {
                  toggleMemberRole(props.member!.userId, r.id);
                  props.onPicking(false);
                }}
              >
                {r.name}
              </button>
            )}
          </For>
        </div>
      </Show>
    </>
  );
}
