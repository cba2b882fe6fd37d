// The GIF dialog of the profile settings: a link applied as the avatar or as the banner.
import { createSignal, onCleanup, Show } from 'solid-js';
import { setUserStore } from '../stores/user';
import { applyOwnProfileLocally } from '../auth';
import { Button, Modal } from '../ui/primitives';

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
  // Only an https address or an embedded picture may become an avatar or a banner.
  const usable = () => /^https:\/\/[^\s"'()\\<>]+$/i.test(trimmed()) || /^data:image\/[a-z0-9.+-]+;base64,[A-Za-z0-9+/=]+$/i.test(trimmed());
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
          <Button variant="primary" data-testid="media-picker-apply-avatar" disabled={!usable()} onclick={() => usable() && props.onSelect(trimmed())}>
            تطبيق كصورة
          </Button>
          <Button data-testid="media-picker-apply-banner" disabled={!usable()} onclick={() => usable() && applyBanner()}>
            تطبيق كبانر
          </Button>
        </div>
      </div>
    </Modal>
  );
}
