// The figures of the call in the title bar, while the user asked for them.
import { Show } from 'solid-js';
import { voiceStore } from '../voice';

export function performanceStripText(t: { actualFps: number; rttMs: number }, perf: { cpuPercent: number } | null | undefined): string {
  const fps = t.actualFps > 0 ? String(t.actualFps) : '—';
  const cpu = perf?.cpuPercent ? `${Math.round(perf.cpuPercent)}%` : '—';
  const ping = t.rttMs > 0 ? `${t.rttMs}ms` : '—';
  return `FPS ${fps} • GPU — • CPU ${cpu} • PING ${ping}`;
}

export function PerformanceStrip() {
  return (
    <Show when={voiceStore.showStats}>
      <span dir="ltr" class="font-mono text-xs text-fg-3" data-testid="performance-strip">
        {performanceStripText(voiceStore.telemetry, voiceStore.procPerf)}
      </span>
    </Show>
  );
}
