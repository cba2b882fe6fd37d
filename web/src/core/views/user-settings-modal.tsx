import { For, onCleanup, onMount, Show } from 'solid-js';
import { Dynamic } from 'solid-js/web';
import { setUiStore, uiStore } from '../stores/ui';
import { updateStore } from '../update';
import { trapFocus } from '../ui/focus';
import { lazyView } from '../lazy';
import { StatusDot } from './title-bar';
import { closeUserSettings } from './settings-parts';
import { registerSettingsTab, settingsTabs } from '../registry';

// The tabs load with the settings' first opening, so the start-up bundle does not carry them.
const tabs = () => import('./settings-tabs');
const ProfileTab = lazyView(tabs, 'ProfileTab');
const SecurityTab = lazyView(tabs, 'SecurityTab');
const AppearanceTab = lazyView(tabs, 'AppearanceTab');
const NotificationsTab = lazyView(tabs, 'NotificationsTab');
const ServerTab = lazyView(tabs, 'ServerTab');

/** The core's tabs; features add theirs (the audio tab comes from the voice feature) between them by `order`. */
export function registerCoreSettingsTabs(): () => void {
  const undo = [
    registerSettingsTab({ id: 'profile', label: 'الملف الشخصي والافتار', heading: 'الملف الشخصي والافتار', order: 10, component: ProfileTab }),
    registerSettingsTab({ id: 'security', label: 'الحساب والأمان', heading: 'الحساب والأمان', order: 20, component: SecurityTab }),
    registerSettingsTab({ id: 'appearance', label: 'المظهر والراحة البصرية', heading: 'المظهر والراحة البصرية', order: 30, component: AppearanceTab }),
    registerSettingsTab({ id: 'notifications', label: 'الإشعارات والأصوات', heading: 'الإشعارات والأصوات', order: 50, component: NotificationsTab }),
    registerSettingsTab({ id: 'server', label: 'الخادم والتحديثات', heading: 'الخادم والتحديثات', order: 60, component: ServerTab }),
  ];
  return () => undo.forEach((f) => f());
}

export default function UserSettingsModal() {
  return (
    <Show when={uiStore.showUserSettingsModal}>
      <SettingsDialog />
    </Show>
  );
}

function SettingsDialog() {
  const current = () => settingsTabs().find((t) => t.id === uiStore.settingsTab) ?? settingsTabs()[0];
  const heading = () => current()?.heading ?? '';
  let surface: HTMLDivElement | undefined;
  let dialog: HTMLDivElement | undefined;
  // The page behind is inert while the dialog is open; Tab stays inside it.
  onMount(() => {
    if (surface) onCleanup(trapFocus(surface, { initialFocus: dialog }));
  });
  return (
    <div ref={surface} class="window-layer z-40 flex items-center justify-center bg-black/60 p-4 animate-fade">
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label="إعدادات المستخدم"
        data-testid="user-settings"
        tabindex="-1"
        onKeyDown={(e) => {
          // Keys from a dialog portalled above this one (the GIF picker) are not ours.
          if (e.key === 'Escape' && e.currentTarget.contains(e.target as Node)) {
            e.stopPropagation();
            closeUserSettings();
          }
        }}
        class="flex h-[80vh] w-full max-w-4xl overflow-hidden rounded-xl bg-surface-2 shadow-modal animate-pop"
      >
        <nav class="flex w-60 shrink-0 flex-col gap-1 bg-surface-1 p-3">
          <h3 class="mb-2 px-2 text-xs font-semibold text-fg-3">إعدادات المستخدم</h3>
          <For each={settingsTabs()}>
            {(tab) => (
              <button
                type="button"
                data-testid={`settings-tab-${tab.id}`}
                aria-current={uiStore.settingsTab === tab.id ? 'page' : undefined}
                onClick={() => setUiStore('settingsTab', tab.id)}
                class={`rounded-md px-3 py-2 text-start text-sm ${uiStore.settingsTab === tab.id ? 'bg-surface-4 text-fg' : 'text-fg-2 hover:bg-surface-3'}`}
              >
                {tab.label}
              </button>
            )}
          </For>
          <div class="mt-auto flex items-center gap-2 px-2 text-xs text-fg-3">
            <StatusDot /> قورفل v{updateStore.currentVersion}
          </div>
        </nav>
        <section class="flex min-w-0 flex-1 flex-col">
          <div class="flex items-center justify-between border-b border-line px-6 py-4">
            <h2 class="text-lg font-semibold">{heading()}</h2>
            <button
              type="button"
              title="إغلاق الإعدادات (ESC)"
              aria-label="إغلاق الإعدادات (ESC)"
              data-testid="settings-close"
              onClick={closeUserSettings}
              class="flex items-center gap-1 text-fg-3 hover:text-fg"
            >
              ✕ <span class="text-xs">ESC</span>
            </button>
          </div>
          <div class="flex-1 overflow-y-auto p-6">
            <Show when={uiStore.infoMessage}>
              <div data-testid="settings-info" class="mb-4 rounded-md border border-ok/40 bg-ok/15 px-3 py-2 text-sm text-ok">
                {uiStore.infoMessage}
              </div>
            </Show>
            <Show when={uiStore.errorMessage}>
              <div role="alert" data-testid="settings-error" class="mb-4 rounded-md border border-danger/40 bg-danger/15 px-3 py-2 text-sm text-danger">
                {uiStore.errorMessage}
              </div>
            </Show>
            <Show when={current()} keyed>
              {(tab) => <Dynamic component={tab.component} />}
            </Show>
          </div>
        </section>
      </div>
    </div>
  );
}
