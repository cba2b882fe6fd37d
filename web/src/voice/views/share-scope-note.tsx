import { Show } from 'solid-js';
import { isDesktopHost } from '../../core/native';
import { sharesChosenSource } from '../share';
import type { DesktopSource } from './common';

/** Where the shell cannot capture one source (no X server, an engine without generated tracks). */
export const TEXT_WHOLE_SCREEN =
  'الالتقاط الأصلي غير متاح هنا، لذا يشارك هذا الإصدار شاشتك كاملة أياً كان المصدر المختار، بعد موافقتك في نافذة التأكيد. (Native capture is unavailable: this build shares your whole screen.)';
/** Only the chosen window or monitor is sent. */
export function textChosenSourceOnly(name: string): string {
  return `يُبث المصدر المختار وحده: «${name}» — لن يرى المشاركون أي نافذة أخرى. (Only this source is shared.)`;
}

/** What the share will send: the chosen source alone, or, in the shell without its capture, the whole screen. */
export function ShareScopeNote(props: { source: DesktopSource | undefined }) {
  return (
    <Show
      when={props.source && sharesChosenSource(props.source.id)}
      fallback={
        <Show when={isDesktopHost()}>
          <p class="rounded-md bg-gold/15 px-3 py-2 text-xs text-gold" data-testid="whole-screen-note">
            {TEXT_WHOLE_SCREEN}
          </p>
        </Show>
      }
    >
      <p class="rounded-md bg-surface-1 px-3 py-2 text-xs text-fg-2" data-testid="chosen-source-note">
        {textChosenSourceOnly(props.source!.name)}
      </p>
    </Show>
  );
}
