// The dialog that starts watch-together for the call with a link.
import { createSignal, Show } from 'solid-js';
import { VIDEO_PLATFORM_DOMAIN } from '../../core/config';
import { Button, Modal } from '../../core/ui/primitives';
import { isAllowedCinemaLink, syncCinema, TEXT_LINK_REFUSED } from '../cinema';
import { setVoiceStore, voiceStore } from '../voice';

const [dialogOpen, setDialogOpen] = createSignal(false);
export const openCinemaDialog = () => setDialogOpen(true);

export function CinemaDialog() {
  const [link, setLink] = createSignal('');
  const start = () => {
    const text = link().trim();
    if (!text) return;
    if (!isAllowedCinemaLink(text)) {
      setVoiceStore('cinemaError', TEXT_LINK_REFUSED);
      return;
    }
    setVoiceStore({ cinemaError: null, cinemaNeedsUserUnmute: false });
    syncCinema(text, 0, true, 0);
    setDialogOpen(false);
    setLink('');
  };
  return (
    <Modal open={dialogOpen()} onOpenChange={setDialogOpen} title="سينما القورفل — المشاهدة المشتركة" data-testid="cinema-dialog">
      <form
        class="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          start();
        }}
      >
        <label class="flex flex-col gap-1 text-sm">
          <span>رابط فيديو من منصة الفيديو أو رابط MP4 مباشر</span>
          <input
            type="url"
            dir="ltr"
            class="rounded-md border border-line bg-surface-1 px-3 py-2"
            placeholder={`https://www.${VIDEO_PLATFORM_DOMAIN}/watch?v=...`}
            data-testid="cinema-link"
            value={link()}
            onInput={(e) => setLink(e.currentTarget.value)}
          />
        </label>
        <Show when={voiceStore.cinemaError}>
          <p role="alert" class="text-sm text-danger" data-testid="cinema-dialog-error">
            {voiceStore.cinemaError}
          </p>
        </Show>
        <p class="text-xs text-fg-3">سيتم تشغيل الفيديو في نفس اللحظة لدى جميع المتواجدين في الروم معاً</p>
        <div class="flex justify-end gap-2">
          <Button variant="secondary" onclick={() => setDialogOpen(false)}>
            إلغاء
          </Button>
          <Button type="submit" variant="primary" disabled={!link().trim()} data-testid="cinema-start">
            بدء العرض
          </Button>
        </div>
      </form>
    </Modal>
  );
}
