// The server settings' members: each member of the open server with the role chosen for them here.
import { For, Show } from 'solid-js';
import { Avatar } from '../../core/ui/primitives';
import { safeRoleColor } from '../../core/ui/safe';
import { activeServerRoles, navStore } from '../nav';
import { setMemberRole } from '../roles';

export function SettingsMembers() {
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
