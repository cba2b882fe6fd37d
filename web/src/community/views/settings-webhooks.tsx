// The server settings' webhooks: made for a text channel of the open server, kept here only.
import { createSignal, For } from 'solid-js';
import { Button } from '../../core/ui/primitives';
import { textChannels } from '../nav';
import { createWebhook, removeWebhook, visibleWebhooks } from '../roles';

export function SettingsWebhooks() {
  const [name, setName] = createSignal('');
  const [channel, setChannel] = createSignal('');
  return (
    <div class="flex flex-col gap-3">
      <div>
        <h3 class="text-xl font-semibold">الـ Webhooks</h3>
        <p class="text-sm text-fg-3">روابط إرسال آلية وبوتات للقنوات</p>
      </div>
      <div class="flex flex-col gap-2 rounded-md bg-surface-2 p-3">
        <p class="font-medium">إنشاء Webhook جديد</p>
        <input
          dir="auto"
          placeholder="اسم البوت / Webhook"
          class="h-9 rounded-md border border-line-strong bg-surface-1 px-3"
          value={name()}
          onInput={(e) => setName(e.currentTarget.value)}
        />
        <select class="h-9 rounded-md bg-surface-1 px-2" value={channel()} onChange={(e) => setChannel(e.currentTarget.value)}>
          <option value="">اختر القناة</option>
          <For each={textChannels()}>{(c) => <option value={c.id}>#{c.name}</option>}</For>
        </select>
        <Button
          variant="primary"
          disabled={!channel()}
          onclick={() => {
            createWebhook(channel(), name());
            setName('');
            setChannel('');
          }}
        >
          إنشاء Webhook
        </Button>
      </div>
      <For each={visibleWebhooks()}>
        {(w) => (
          <div class="flex items-center gap-2 rounded-md bg-surface-2 p-2">
            <span class="font-medium" dir="auto">
              {w.name}
            </span>
            <code class="flex-1 select-all truncate text-xs text-fg-3" dir="ltr">
              .../webhooks/{w.token}
            </code>
            <button type="button" title="حذف Webhook" class="text-fg-3 hover:text-danger" onClick={() => removeWebhook(w.id)}>
              ✕
            </button>
          </div>
        )}
      </For>
    </div>
  );
}
