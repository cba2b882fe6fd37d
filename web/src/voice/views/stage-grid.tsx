import { For } from 'solid-js';
import { watchStream } from '../share';
import { voiceStore } from '../voice';
import { ParticipantCard } from './participant-card';

/** The room at a glance: a card for each screen share to watch, then each participant. */
export function StageGrid() {
  const t = () => voiceStore.telemetry;
  return (
    <div class="grid auto-rows-min grid-cols-[repeat(auto-fill,minmax(12rem,1fr))] gap-3 overflow-y-auto" data-testid="stage-grid">
      <For each={t().activeStreams}>
        {(s) => (
          <button
            type="button"
            class="flex min-w-0 flex-col items-center gap-2 rounded-xl bg-surface-2 p-4"
            onClick={() => watchStream(s.identity)}
            data-testid={`stream-card-${s.identity}`}
          >
            <span class="rounded bg-danger px-1.5 text-[10px] font-bold text-white">LIVE</span>
            <span class="max-w-full truncate text-sm font-medium" dir="auto" title={s.displayName || s.identity}>
              {s.displayName || s.identity}
            </span>
            <span class="text-xs text-accent-soft">مشاهدة البث</span>
          </button>
        )}
      </For>
      <For each={t().participants}>{(p) => <ParticipantCard p={p} />}</For>
    </div>
  );
}
