// The server settings' custom emojis: the defaults and the open server's own, uploaded here.
import { For, Show } from 'solid-js';
import { safeImage } from '../../core/ui/safe';
import { addCustomEmoji, emojiNameFromFile, removeCustomEmoji, visibleEmojis } from '../roles';
import { ImageUpload } from './image-upload';

export function SettingsEmojis() {
  return (
    <div class="flex flex-col gap-3">
      <div class="flex items-center justify-between">
        <div>
          <h3 class="text-xl font-semibold">الإيموجيات المخصصة</h3>
          <p class="text-sm text-fg-3">إيموجيات خاصة يمكن لأعضاء القورفل استخدامها</p>
        </div>
        <ImageUpload
          accept="image/*,.gif"
          class="cursor-pointer rounded-md bg-accent px-3 py-1.5 text-sm text-white"
          onImage={(url, file) => addCustomEmoji(emojiNameFromFile(file.name), url)}
        >
          رفع إيموجي
        </ImageUpload>
      </div>
      <div class="grid grid-cols-3 gap-2">
        <For each={visibleEmojis()} fallback={<p class="text-sm text-fg-3">لا توجد إيموجيات مخصصة مرفوعة بعد</p>}>
          {(e) => (
            <div class="flex items-center gap-2 rounded-md bg-surface-2 p-2">
              <Show when={safeImage(e.url)}>{(src) => <img src={src()} alt={e.name} class="h-8 w-8 object-contain" />}</Show>
              <span class="flex-1 truncate font-mono text-sm" dir="ltr">
                :{e.name}:
              </span>
              <button type="button" title="حذف الإيموجي" class="text-fg-3 hover:text-danger" onClick={() => removeCustomEmoji(e.id)}>
                ✕
              </button>
            </div>
          )}
        </For>
      </div>
    </div>
  );
}
