import { For, Show, type JSX } from 'solid-js';
import { Languages, Minus, Square, X } from '../ui/icons';
import { dict, toggleLocale } from '../stores/ui';
import { serviceConnected } from '../stores/user';
import { installUpdate, updateStore } from '../update';
import { invoke, isDesktopHost } from '../native';
import { Slot } from '../registry';

type WindowAction = 'minimize' | 'toggleMaximize' | 'close';

const NATIVE: Record<WindowAction, string> = {
  minimize: 'window_minimize',
  toggleMaximize: 'window_toggle_maximize',
  close: 'window_close',
};

/** The native command first; the framework's window interface when it fails. */
export async function windowAction(action: WindowAction): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    await invoke(NATIVE[action]);
    return;
  } catch {
    /* fall back */
  }
  try {
    const win = await import('../window');
    await win[action]();
  } catch {
    /* both failed: ignored */
  }
}

const stop = (e: Event) => e.stopPropagation();

export function StatusDot() {
  return <span class={`inline-block h-2 w-2 rounded-full ${serviceConnected() ? 'bg-ok' : 'bg-danger'}`} />;
}

export default function TitleBar() {
  return (
    <header
      data-qorvel-drag-region
      data-testid="titlebar"
      class="flex h-[var(--window-chrome)] shrink-0 items-center gap-3 border-b border-line bg-surface-1 ps-3 text-sm"
    >
      <div data-qorvel-drag-region class="flex items-center gap-2">
        <span data-qorvel-drag-region class="flex h-5 w-5 items-center justify-center rounded bg-accent text-xs font-bold text-white">
          ق
        </span>
        <span data-qorvel-drag-region class="font-semibold">
          قورفل
        </span>
        <span data-qorvel-drag-region dir="ltr" class="font-mono text-xs text-fg-3" data-testid="titlebar-version">
          v{updateStore.currentVersion}
        </span>
      </div>
      <div data-qorvel-drag-region class="h-full flex-1" />
      <div class="flex items-center gap-3">
        <Slot name="titleBar" />
        <Show when={updateStore.availableUpdate}>
          <button
            type="button"
            title="تحديث التطبيق"
            data-testid="titlebar-update"
            disabled={updateStore.isUpdating}
            onClick={() => void installUpdate()}
            class="rounded bg-ok px-2 py-0.5 text-xs font-medium text-white hover:bg-ok-hover disabled:opacity-60"
          >
            {/* The Arabic label runs right to left whatever the page's direction; the version inside it stays whole. */}
            <span dir="rtl">
              <Show when={!updateStore.isUpdating} fallback="جارٍ التحديث...">
                تحديث (<bdi dir="ltr">v{updateStore.availableUpdate?.version ?? ''}</bdi>)
              </Show>
            </span>
          </button>
        </Show>
        <span title="حالة الاتصال بالخادم" class="flex items-center gap-1.5 text-xs text-fg-2" data-testid="titlebar-status">
          <StatusDot />
          <span>{serviceConnected() ? dict().connected : dict().disconnected}</span>
          <Slot name="connectionStatus" />
        </span>
        <button
          type="button"
          title="تبديل اللغة / Switch Language"
          aria-label="تبديل اللغة / Switch Language"
          data-testid="titlebar-lang"
          onClick={toggleLocale}
          class="text-fg-2 hover:text-fg"
        >
          <Languages size={16} />
        </button>
      </div>
      <WindowControls />
    </header>
  );
}

const BUTTONS: Array<{ action: WindowAction; title: string; label: string; testid: string; icon: () => JSX.Element; hover: string }> = [
  { action: 'minimize', title: 'تصغير', label: 'تصغير النافذة', testid: 'win-minimize', icon: () => <Minus size={14} />, hover: 'hover:bg-surface-3' },
  {
    action: 'toggleMaximize',
    title: 'تكبير / استعادة',
    label: 'تكبير أو استعادة النافذة',
    testid: 'win-maximize',
    icon: () => <Square size={12} />,
    hover: 'hover:bg-surface-3',
  },
  { action: 'close', title: 'إغلاق', label: 'إغلاق النافذة', testid: 'win-close', icon: () => <X size={14} />, hover: 'hover:bg-danger hover:text-white' },
];

/** Minimise, maximise and close for the frameless main window: they answer whatever dialog is open. */
export function WindowControls() {
  return (
    <div dir="ltr" data-qorvel-no-drag data-window-chrome class="flex h-full items-stretch" onPointerDown={stop} onMouseDown={stop}>
      <For each={BUTTONS}>
        {(b) => (
          <button
            type="button"
            title={b.title}
            aria-label={b.label}
            data-testid={b.testid}
            onPointerDown={stop}
            onMouseDown={stop}
            onClick={() => void windowAction(b.action)}
            class={`flex w-11 items-center justify-center text-fg-2 ${b.hover}`}
          >
            {b.icon()}
          </button>
        )}
      </For>
    </div>
  );
}
