// A channel's menu (right click): open or join it, copy its id, and for managers move it up or down.
import { Show } from 'solid-js';
import { canManageChannels, selectTextChannel, type NavChannel } from '../nav';
import { voiceChannelHandler } from '../extensions';
import { moveChannelDown, moveChannelUp } from '../channels';
import { writeClipboard } from '../report';
import { MenuItem, MenuSeparator, PointerMenu } from './common';

export interface ChannelMenuAt {
  x: number;
  y: number;
  channel: NavChannel;
}

/** `at` is taken as it was when the menu opened: an item acts after the menu is gone. */
export function ChannelMenu(props: { at: ChannelMenuAt; onClose: () => void }) {
  return (
    <PointerMenu x={props.at.x} y={props.at.y} label="قائمة القناة" onClose={() => props.onClose()} data-testid="channel-menu">
      <Show
        when={props.at.channel.kind === 'text'}
        fallback={<MenuItem onSelect={() => (props.onClose(), void voiceChannelHandler()?.join(props.at.channel.id))}>دخول الغرفة الصوتية</MenuItem>}
      >
        <MenuItem onSelect={() => (props.onClose(), selectTextChannel(props.at.channel.id))}>فتح القناة النصية</MenuItem>
      </Show>
      <MenuItem onSelect={() => (props.onClose(), void writeClipboard(props.at.channel.id))}>نسخ معرف القناة</MenuItem>
      <Show when={canManageChannels()}>
        <MenuSeparator />
        <MenuItem data-testid="channel-move-up" onSelect={() => (props.onClose(), moveChannelUp(props.at.channel.id))}>
          تحريك لأعلى
        </MenuItem>
        <MenuItem data-testid="channel-move-down" onSelect={() => (props.onClose(), moveChannelDown(props.at.channel.id))}>
          تحريك لأسفل
        </MenuItem>
      </Show>
    </PointerMenu>
  );
}
