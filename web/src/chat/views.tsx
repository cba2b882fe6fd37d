// The text chat area (filled out by the chat views).
import { createSignal, For, onCleanup, Show } from 'solid-js';
import { dict, formatMessageTime, uiStore } from '../core/stores/ui';
import { setUserStore } from '../core/stores/user';
import { applyOwnProfileLocally } from '../core/auth';
import { Avatar, Button, Modal } from '../core/ui/primitives';
import { messagesStore } from './messages';

export function ChatView() {
  return (
    <main class="flex min-w-0 flex-1 flex-col bg-surface-3" data-drop-zone>
      <div class="flex-1 overflow-y-auto p-4" classList={{ 'space-y-1': uiStore.density === 'compact', 'space-y-3': uiStore.density === 'cozy' }}>
        <Show when={messagesStore.messages.length === 0}>
          <p class="py-10 text-center text-fg-3">{dict().noMessagesHint}</p>
        </Show>
        <For each={messagesStore.messages}>
          {(m) => (
            <div class="flex gap-3">
              <Avatar src={m.authorAvatarColor} name={m.authorDisplayName || m.authorUsername} />
              <div class="min-w-0">
                <div class="flex items-baseline gap-2">
                  <span class="font-semibold">{m.authorDisplayName || m.authorUsername}</span>
                  <span class="text-xs text-fg-3">{formatMessageTime(m.createdAt)}</span>
                </div>
                <p class="select-text whitespace-pre-wrap break-words" dir={uiStore.perMessageDir ? 'auto' : undefined}>
                  {m.content}
                </p>
              </div>
            </div>
          )}
        </For>
      </div>
      <Show when={messagesStore.typingBanner}>
        <div class="px-4 pb-1 text-xs text-fg-3">{messagesStore.typingBanner}</div>
      </Show>
    </main>
  );
}

export const BANNER_APPLIED_MS = 1000;

/** The GIF dialog (link row only until the GIF library lands); the caller closes it after onSelect. */
export function MediaPicker(props: { open?: boolean; onClose?: () => void; onclose?: () => void; onSelect: (link: string) => void }) {
  const [link, setLink] = createSignal('');
  const [applied, setApplied] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  const close = () => {
    clearTimeout(timer);
    setApplied(false);
    props.onClose?.();
    props.onclose?.();
  };
  const trimmed = () => link().trim();
  const applyBanner = () => {
    const url = trimmed();
    setUserStore('editBannerGradient', url);
    applyOwnProfileLocally({ bannerColor: url });
    setApplied(true);
    clearTimeout(timer);
    timer = setTimeout(close, BANNER_APPLIED_MS);
  };
  return (
    <Modal open={props.open ?? true} onclose={close} title="مكتبة الـ GIF والأنمي" maxWidth="lg" data-testid="media-picker">
      <div class="flex flex-col gap-3" aria-label="مكتبة الـ GIF">
        <Show when={applied()}>
          <div class="rounded-md bg-ok/15 px-3 py-2 text-sm text-ok">تم تطبيق الـ GIF كبانر بنجاح!</div>
        </Show>
        <input
          type="url"
          data-testid="media-picker-link"
          class="h-10 rounded-md border border-line-strong bg-surface-1 px-3 text-fg outline-none focus:border-accent"
          placeholder="أو الصق رابط GIF مباشر (https://...)..."
          value={link()}
          onInput={(e) => setLink(e.currentTarget.value)}
        />
        <div class="flex gap-2">
          <Button variant="primary" data-testid="media-picker-apply-avatar" disabled={!trimmed()} onclick={() => props.onSelect(trimmed())}>
            تطبيق كصورة
          </Button>
          <Button data-testid="media-picker-apply-banner" disabled={!trimmed()} onclick={applyBanner}>
            تطبيق كبانر
          </Button>
        </div>
      </div>
    </Modal>
  );
}
