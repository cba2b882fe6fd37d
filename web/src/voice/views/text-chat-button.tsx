import { Show } from 'solid-js';
import MessageSquare from 'lucide-solid/icons/message-square';
import type { Channel } from '@shared/records';
import { Button } from '../../core/ui/primitives';
import { navStore, setNavStore } from '../../community/nav';

function activeTextChannel(): Channel | undefined {
  const id = navStore.activeTextChannelId;
  return id ? navStore.channels.find((c) => c.id === id) : undefined;
}

/** Back from the stage to the text channel that was open. */
export function TextChatButton() {
  return (
    <Show when={activeTextChannel()}>
      <Button size="sm" title="الانتقال للمحادثة النصية" onclick={() => setNavStore('activeChannelKind', 'text')}>
        <MessageSquare size={14} />
        المحادثة النصية
      </Button>
    </Show>
  );
}
