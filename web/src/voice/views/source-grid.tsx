import { For, Match, Show, Switch } from 'solid-js';
import AppWindow from 'lucide-solid/icons/app-window';
import Monitor from 'lucide-solid/icons/monitor';
import { Spinner } from '../../core/ui/primitives';
import type { DesktopSource } from './common';

function isSafeThumbnail(src: string): boolean {
  return /^data:image\/(jpeg|png);base64,[A-Za-z0-9+/=]+$/.test(src);
}

/** The sources of the open list as cards with their previews; one of them is chosen. */
export function SourceGrid(props: {
  /** Listing, with nothing listed yet. */
  waiting: boolean;
  shown: DesktopSource[];
  chosen: string | null;
  onChoose: (id: string) => void;
}) {
  return (
    <div class="max-h-72 min-h-32 overflow-y-auto">
      <Switch>
        <Match when={props.waiting}>
          <div class="flex flex-col items-center gap-2 py-8 text-sm text-fg-3">
            <Spinner />
            جارٍ التقاط الشاشات والنوافذ...
          </div>
        </Match>
        <Match when={props.shown.length === 0}>
          <p class="py-8 text-center text-sm text-fg-3">لم يتم العثور على مصادر نشطة</p>
        </Match>
        <Match when={true}>
          <div class="grid grid-cols-3 gap-3">
            <For each={props.shown}>
              {(s) => (
                <button
                  type="button"
                  class="flex flex-col gap-1 rounded-lg border-2 p-1 text-start"
                  classList={{ 'border-accent': props.chosen === s.id, 'border-transparent': props.chosen !== s.id }}
                  onClick={() => props.onChoose(s.id)}
                  data-testid={`source-${s.id}`}
                >
                  <Show
                    when={s.thumbnail && isSafeThumbnail(s.thumbnail)}
                    fallback={
                      <span class="flex aspect-video items-center justify-center rounded bg-surface-3 text-fg-3">
                        <Show when={s.kind === 'screen'} fallback={<AppWindow size={28} />}>
                          <Monitor size={28} />
                        </Show>
                      </span>
                    }
                  >
                    <img src={s.thumbnail} alt={s.name} class="aspect-video w-full rounded object-cover" />
                  </Show>
                  <span class="truncate text-xs font-medium" title={s.name} dir="auto">
                    {s.name}
                  </span>
                  <span class="truncate text-[11px] text-fg-3" dir="ltr">
                    {s.kind === 'screen' ? `${s.width}x ${s.height}` : s.appName}
                  </span>
                </button>
              )}
            </For>
          </div>
        </Match>
      </Switch>
    </div>
  );
}
