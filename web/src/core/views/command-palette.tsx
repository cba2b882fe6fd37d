import { createMemo, createSignal, For, onCleanup, onMount, Show } from 'solid-js';
import { Dynamic } from 'solid-js/web';
import { Hash, MessageCircle, Mic, Settings, UserPlus, Volume2, Languages } from '../ui/icons';
import { setUiStore, toggleLocale, uiStore } from '../stores/ui';
import { openUserSettings } from '../auth';
import { paletteItems, registerPaletteSource, type PaletteItem } from '../registry';

export type { PaletteItem };

/** Every entry for a query, features' entries included, in their order. */
export const buildPaletteItems = (query: string): PaletteItem[] => paletteItems(query);

function action(q: string, item: PaletteItem): PaletteItem[] {
  const has = (s: string | undefined) => !!s && s.toLowerCase().includes(q);
  return !q || has(item.title) || has(item.subtitle) ? [item] : [];
}

/** The core's own actions: settings first among the actions, the language last. */
export function registerCorePaletteSources(): () => void {
  const undo = [
    registerPaletteSource(100, (q) =>
      action(q, {
        id: 'act-settings',
        type: 'action',
        title: 'إعدادات المستخدم',
        subtitle: 'تخصيص الحساب والصوت والملف الشخصي',
        icon: 'settings',
        run: openUserSettings,
      }),
    ),
    registerPaletteSource(130, (q) =>
      action(q, {
        id: 'act-lang',
        type: 'action',
        title: 'تبديل لغة الواجهة',
        subtitle: uiStore.locale === 'ar' ? 'English (LTR)' : 'العربية (RTL)',
        icon: 'lang',
        run: toggleLocale,
      }),
    ),
  ];
  return () => undo.forEach((f) => f());
}

/** Moves the selection by delta, wrapping at both ends. */
export function moveSelection(index: number, delta: number, length: number): number {
  const n = Math.max(1, length);
  return (((index + delta) % n) + n) % n;
}

const KIND_LABEL = { channel: 'قناة', dm: 'محادثة', action: 'إجراء' } as const;

const ICONS: Record<NonNullable<PaletteItem['icon']>, typeof Hash> = {
  text: Hash,
  voice: Volume2,
  dm: MessageCircle,
  settings: Settings,
  invite: UserPlus,
  mic: Mic,
  lang: Languages,
};

function ItemIcon(props: { icon?: PaletteItem['icon'] }) {
  return <Dynamic component={ICONS[props.icon ?? 'text'] ?? Hash} size={16} />;
}

export function closePalette(): void {
  setUiStore('showCommandPalette', false);
}

function PaletteBody() {
  const [query, setQuery] = createSignal('');
  const [selected, setSelected] = createSignal(0);
  const items = createMemo(() => buildPaletteItems(query()));
  let input: HTMLInputElement | undefined;
  onMount(() => {
    const t = setTimeout(() => input?.focus(), 50);
    onCleanup(() => clearTimeout(t));
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closePalette();
    };
    window.addEventListener('keydown', onKey);
    onCleanup(() => window.removeEventListener('keydown', onKey));
  });
  const run = (item: PaletteItem | undefined) => {
    if (!item) return;
    closePalette();
    item.run();
  };
  return (
    <div class="window-layer z-50 flex items-start justify-center bg-black/50 pt-[15vh] animate-fade" onClick={closePalette}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label="لوحة الأوامر والتنقل السريع"
        data-testid="command-palette"
        class="flex w-full max-w-xl flex-col overflow-hidden rounded-xl bg-surface-2 shadow-modal animate-pop"
        onClick={(e) => e.stopPropagation()}
      >
        <div class="flex items-center gap-2 border-b border-line px-4">
          <input
            ref={input}
            data-testid="palette-input"
            class="h-12 flex-1 bg-transparent text-fg outline-none"
            placeholder="ابحث عن قناة أو صديق أو إجراء (Ctrl+K)..."
            value={query()}
            onInput={(e) => {
              // A new query selects its first match, so Enter always runs what is shown first.
              setQuery(e.currentTarget.value);
              setSelected(0);
            }}
            onKeyDown={(e) => {
              if (e.key === 'ArrowDown') {
                e.preventDefault();
                setSelected((i) => moveSelection(i, 1, items().length));
              } else if (e.key === 'ArrowUp') {
                e.preventDefault();
                setSelected((i) => moveSelection(i, -1, items().length));
              } else if (e.key === 'Enter') {
                e.preventDefault();
                run(items()[selected()]);
              }
            }}
          />
          <button type="button" aria-label="إغلاق" title="إغلاق" class="text-fg-3 hover:text-fg" onClick={closePalette}>
            ✕
          </button>
        </div>
        <ul class="max-h-80 overflow-y-auto p-2" role="listbox">
          <For each={items()}>
            {(item, i) => (
              <li
                role="option"
                aria-selected={selected() === i()}
                data-testid="palette-item"
                data-item-id={item.id}
                onClick={() => run(item)}
                class={`flex cursor-pointer items-center gap-3 rounded-md px-3 py-2 ${
                  selected() === i() ? 'bg-accent text-white' : 'text-fg-2 hover:bg-surface-3'
                }`}
              >
                <ItemIcon icon={item.icon} />
                <div class="min-w-0 flex-1">
                  <div class="truncate font-medium" dir="auto" data-testid="palette-title">
                    {item.title}
                  </div>
                  <Show when={item.subtitle}>
                    {/* A thread's subtitle is its peer's handle, read "@alice" in either direction. */}
                    <div class="truncate text-xs opacity-75" dir={item.type === 'dm' ? 'ltr' : 'auto'} data-testid="palette-subtitle">
                      {item.subtitle}
                    </div>
                  </Show>
                </div>
                <span class="text-xs opacity-75">{KIND_LABEL[item.type]}</span>
              </li>
            )}
          </For>
          <Show when={items().length === 0}>
            <li data-testid="palette-empty" class="px-3 py-6 text-center text-sm text-fg-3">
              لم يتم العثور على أي نتائج مطابقة
            </li>
          </Show>
        </ul>
        <div class="flex gap-4 border-t border-line px-4 py-2 text-xs text-fg-3">
          <span>↑↓ للتنقل</span>
          <span>↵ للاختيار</span>
          <span>ESC</span>
        </div>
      </div>
    </div>
  );
}

export default function CommandPalette() {
  return (
    <Show when={uiStore.showCommandPalette}>
      <PaletteBody />
    </Show>
  );
}
