import { Show } from 'solid-js';
import MessageSquare from 'lucide-solid/icons/message-square';
import { Button } from '../../core/ui/primitives';
import { activeTextChannel, showTextView } from '../../community/nav';

/** Back from the stage to the text channel that was open. */
export function TextChatButton() {
  return (
    <Show when={activeTextChannel()}>
      <Button size="sm" title="الانتقال للمحادثة النصية" onclick={() => showTextView()}>
        <MessageSquare size={14} />
        المحادثة النصية
      </Button>
    </Show>
  );
}
