import { For, Show } from 'solid-js';
import { Rocket, X } from '../ui/icons';
import { dismissToast, notificationStore, type Toast } from '../stores/notifications';
import { uiStore } from '../stores/ui';
import { Avatar } from '../ui/primitives';

export function runToast(toast: Toast): void {
  if (toast.onClick) {
    try {
      toast.onClick();
    } catch (e) {
      console.error('Toast click callback error:', e);
    }
  }
  dismissToast(toast.id);
}

function ToastIcon(props: { toast: Toast }) {
  const a = () => props.toast.avatar;
  return (
    <Show
      when={a() === 'rocket' || a() === 'update'}
      fallback={
        <span class="shrink-0" data-testid="toast-avatar">
          <Avatar src={a()} name={props.toast.title} size="md" />
        </span>
      }
    >
      <span class="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-accent text-white">
        <Rocket size={18} />
      </span>
    </Show>
  );
}

export default function ToastStack() {
  return (
    <Show when={notificationStore.enabled && notificationStore.toasts.length > 0}>
      <div class="fixed end-4 z-50 flex w-80 flex-col gap-2" style={{ bottom: `${16 + uiStore.reservedBottom}px` }} data-testid="toast-stack">
        <For each={notificationStore.toasts}>
          {(toast) => (
            <div
              role="alert"
              tabindex="0"
              data-testid="toast"
              class="relative flex cursor-pointer gap-3 rounded-lg bg-surface-3 p-3 pe-8 shadow-pop animate-toast"
              onClick={() => runToast(toast)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') runToast(toast);
              }}
            >
              <ToastIcon toast={toast} />
              <div class="min-w-0 flex-1">
                {/* Titles, names and bodies are the senders' own text, in either direction. */}
                <div class="flex items-baseline gap-1">
                  <span dir="auto" data-testid="toast-title" class="line-clamp-2 min-w-0 break-words font-semibold">
                    {toast.title}
                  </span>
                  <Show when={toast.channelName}>
                    <span class="shrink-0 text-xs text-fg-3">
                      #<bdi>{toast.channelName}</bdi>
                    </span>
                  </Show>
                </div>
                <p dir="auto" data-testid="toast-body" class="line-clamp-2 break-words text-sm text-fg-2">
                  {toast.body}
                </p>
                <Show when={toast.onClick}>
                  <span class="text-xs text-accent-soft">اضغط للتحديث الآن</span>
                </Show>
              </div>
              <button
                type="button"
                title="إغلاق الإشعار"
                aria-label="إغلاق الإشعار"
                data-testid="toast-close"
                class="absolute end-2 top-2 text-fg-3 hover:text-fg"
                onClick={(e) => {
                  e.stopPropagation();
                  dismissToast(toast.id);
                }}
              >
                <X size={14} />
              </button>
            </div>
          )}
        </For>
      </div>
    </Show>
  );
}
