import { Show } from 'solid-js';
import { overlayAvatar } from '../overlay';

/** A speaker's picture or colour in the overlays, ringed while they speak. */
export function OverlayAvatar(props: { value?: string; name: string; speaking: boolean }) {
  const look = () => overlayAvatar(props.value);
  return (
    <span
      class="inline-flex h-7 w-7 shrink-0 items-center justify-center overflow-hidden rounded-full bg-accent text-xs font-semibold text-white"
      classList={{ 'ring-2 ring-ok': props.speaking }}
      style={(() => {
        const l = look();
        return l && 'color' in l ? { 'background-color': l.color } : undefined;
      })()}
      data-testid="overlay-avatar"
    >
      <Show
        when={(() => {
          const l = look();
          return l && 'image' in l ? l.image : null;
        })()}
        fallback={(props.name || '?').slice(0, 1)}
      >
        {(src) => <img src={src()} alt="" class="h-full w-full object-cover" />}
      </Show>
    </span>
  );
}
