import { For } from 'solid-js';
import { setUiStore } from '../../core/stores/ui';
import { openUserSettings } from '../../core/auth';

export type Presence = 'online' | 'idle' | 'dnd' | 'invisible';
const PRESENCES: { id: Presence; label: string; sub: string }[] = [
  { id: 'online', label: 'متصل (Online)', sub: 'تظهر كمتصل للجميع' },
  { id: 'idle', label: 'خامل (Idle)', sub: 'غير نشط مؤقتاً' },
  { id: 'dnd', label: 'عدم الإزعاج (DND)', sub: 'كتم الإشعارات' },
  { id: 'invisible', label: 'مخفي (Invisible)', sub: 'تظهر كغير متصل' },
];

/** The own status to choose, and the way to the custom status; each item closes the menu. */
export function PresenceMenu(props: { presence: Presence; onChoose: (p: Presence) => void; onClose: () => void }) {
  return (
    <div class="absolute bottom-full start-2 z-20 mb-1 w-56 rounded-lg bg-surface-1 p-1 shadow-pop" role="menu" data-testid="presence-menu">
      <For each={PRESENCES}>
        {(p) => (
          <button
            type="button"
            role="menuitem"
            class="flex w-full flex-col rounded px-2 py-1 text-start hover:bg-surface-3"
            classList={{ 'bg-surface-3': props.presence === p.id }}
            onClick={() => {
              props.onChoose(p.id);
              props.onClose();
            }}
          >
            <span class="text-sm">{p.label}</span>
            <span class="text-xs text-fg-3">{p.sub}</span>
          </button>
        )}
      </For>
      <div class="my-1 border-t border-line" />
      <button
        type="button"
        role="menuitem"
        class="w-full rounded px-2 py-1 text-start text-sm hover:bg-surface-3"
        onClick={() => {
          props.onClose();
          setUiStore('settingsTab', 'profile');
          openUserSettings();
        }}
      >
        تعديل الحالة المخصصة...
      </button>
    </div>
  );
}
