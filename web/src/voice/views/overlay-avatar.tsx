import { Avatar } from '../../core/ui/primitives';

/** A speaker's avatar in the overlays, ringed while they speak. */
export function OverlayAvatar(props: { value?: string; name: string; speaking: boolean }) {
  return (
    <span class="inline-flex shrink-0 text-xs" data-testid="overlay-avatar">
      <Avatar src={props.value} name={props.name} size="sm" speaking={props.speaking} />
    </span>
  );
}
