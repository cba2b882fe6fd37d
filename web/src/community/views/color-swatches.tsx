// The row of colours a server's icon and a role are given from.
import { For } from 'solid-js';

export const SWATCHES = ['#ef4444', '#f97316', '#f59e0b', '#10b981', '#06b6d4', '#3b82f6', '#8b5cf6', '#ec4899', '#949ba4'];

export function ColorSwatches(props: { value: string | undefined; onPick: (color: string) => void }) {
  return (
    <For each={SWATCHES}>
      {(c) => (
        <button
          type="button"
          aria-label={`لون ${c}`}
          class="h-7 w-7 rounded-full"
          classList={{ 'ring-2 ring-white': props.value === c }}
          style={{ 'background-color': c }}
          onClick={() => props.onPick(c)}
        />
      )}
    </For>
  );
}
