import { For, Show } from 'solid-js';
import { showGrid, streamSetKey, watchStream } from '../share';
import { voiceStore } from '../voice';

/** The call's screen shares to watch, and the grid of the whole room. */
export function StreamBar() {
  const t = () => voiceStore.telemetry;
  const gridKey = () => streamSetKey(t().activeStreams.map((s) => s.id));
  return (
    <Show when={t().activeStreams.length > 0}>
      <div class="flex flex-wrap items-center gap-2 border-b border-line px-4 py-2" data-testid="stream-bar">
        <button
          type="button"
          class="rounded-md px-2 py-1 text-xs"
          classList={{ 'bg-accent text-white': !voiceStore.watchedStreamIdentity, 'bg-surface-3': !!voiceStore.watchedStreamIdentity }}
          onClick={() => showGrid(gridKey())}
          data-testid="stream-grid"
        >
          شبكة الغرفة (Grid)
        </button>
        <For each={t().activeStreams}>
          {(s) => (
            <button
              type="button"
              class="flex items-center gap-1 rounded-md px-2 py-1 text-xs"
              classList={{
                'bg-accent text-white': voiceStore.watchedStreamIdentity === s.identity,
                'bg-surface-3': voiceStore.watchedStreamIdentity !== s.identity,
              }}
              onClick={() => watchStream(s.identity)}
              data-testid={`stream-button-${s.identity}`}
            >
              <span class="h-2 w-2 animate-pulse-few rounded-full bg-danger" />
              بث <bdi class="max-w-48 truncate">{s.displayName || s.identity}</bdi>
            </button>
          )}
        </For>
      </div>
    </Show>
  );
}
