// The GIF library dialog (composer and profile settings): the app's own GIFs by category, or a
// pasted link, handed to the caller ("صورة") or applied as the own banner ("بانر").
import { createSignal, For, onCleanup, Show } from 'solid-js';
import { GIF_CATEGORIES, gifUrl, type GifCategory } from '../gifs';
import { setUserStore } from '../stores/user';
import { applyOwnProfileLocally } from '../auth';
import { Button, Modal } from '../ui/primitives';
import { pickerLink } from '../ui/safe';

export const BANNER_APPLIED_MS = 1000;

/** The GIF library dialog; the caller closes it after onSelect. */
export function MediaPicker(props: { open?: boolean; onClose?: () => void; onclose?: () => void; onSelect: (link: string) => void }) {
  const [link, setLink] = createSignal('');
  const [applied, setApplied] = createSignal(false);
  const [tab, setTab] = createSignal<GifCategory['id']>('gaming');
  const entries = () => GIF_CATEGORIES.find((c) => c.id === tab())!.entries;
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  const close = () => {
    clearTimeout(timer);
    setApplied(false);
    props.onClose?.();
    props.onclose?.();
  };
  // Only an https address or an embedded picture may become an avatar or a banner.
  const picked = () => pickerLink(link());
  const applyBanner = (url: string) => {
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
        <div role="tablist" class="flex flex-wrap gap-1" data-testid="gif-tabs">
          <For each={GIF_CATEGORIES}>
            {(c) => (
              <button
                type="button"
                role="tab"
                aria-selected={tab() === c.id}
                data-testid={`gif-tab-${c.id}`}
                class="rounded-md px-3 py-1 text-sm"
                classList={{ 'bg-accent text-white': tab() === c.id, 'bg-surface-3 text-fg-2 hover:bg-surface-4': tab() !== c.id }}
                onClick={() => setTab(c.id)}
              >
                {c.label}
              </button>
            )}
          </For>
        </div>
        <div role="tabpanel" class="grid max-h-[50vh] grid-cols-2 gap-2 overflow-y-auto sm:grid-cols-3" data-testid="gif-grid">
          <For each={entries()}>
            {(g) => (
              <div class="flex flex-col gap-1 rounded-md border border-line bg-surface-2 p-1.5" data-testid="gif-entry" data-gif-id={g.id}>
                <img src={gifUrl(g)} alt={g.title} loading="lazy" width="120" height="90" class="aspect-[4/3] w-full rounded object-cover" />
                <span class="truncate text-xs text-fg-2" dir="auto">
                  {g.title}
                </span>
                <div class="flex gap-1">
                  <Button size="sm" variant="primary" data-testid="gif-pick" onclick={() => props.onSelect(gifUrl(g))}>
                    صورة
                  </Button>
                  <Button size="sm" data-testid="gif-banner" onclick={() => applyBanner(gifUrl(g))}>
                    بانر
                  </Button>
                </div>
              </div>
            )}
          </For>
        </div>
        <input
          type="url"
          data-testid="media-picker-link"
          class="h-10 rounded-md border border-line-strong bg-surface-1 px-3 text-fg outline-none focus:border-accent"
          placeholder="أو الصق رابط GIF مباشر (https://...)..."
          value={link()}
          onInput={(e) => setLink(e.currentTarget.value)}
        />
        <div class="flex gap-2">
          <Button variant="primary" data-testid="media-picker-apply-avatar" disabled={!picked()} onclick={() => picked() && props.onSelect(picked()!)}>
            تطبيق كصورة
          </Button>
          <Button data-testid="media-picker-apply-banner" disabled={!picked()} onclick={() => picked() && applyBanner(picked()!)}>
            تطبيق كبانر
          </Button>
        </div>
      </div>
    </Modal>
  );
}
