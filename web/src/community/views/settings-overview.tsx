// The server settings' overview: the server's name, icon, banner and description, edited here only.
import { createSignal, For, onCleanup, Show } from 'solid-js';
import { Button } from '../../core/ui/primitives';
import { ACCENT, bannerStyle } from '../../core/ui/safe';
import { activeServer } from '../nav';
import { updateActiveServer } from '../roles';
import { ColorSwatches } from './color-swatches';
import { ImageUpload } from './image-upload';

const SERVER_BANNERS = [
  'linear-gradient(135deg, #14161b, #22252c)',
  'linear-gradient(135deg, #ec4899, #f43f5e)',
  'linear-gradient(135deg, #ef4444, #f97316)',
  'linear-gradient(135deg, #f59e0b, #eab308)',
  'linear-gradient(135deg, #10b981, #06b6d4)',
  'linear-gradient(135deg, #3b82f6, #6366f1)',
  'linear-gradient(135deg, #8b5cf6, #d946ef)',
  'linear-gradient(135deg, #2b2e36, #14161b)',
];

export function SettingsOverview() {
  const s = activeServer();
  const [name, setName] = createSignal(s?.name ?? '');
  const [icon, setIcon] = createSignal(s?.iconColor || ACCENT);
  const [banner, setBanner] = createSignal(s?.bannerColor || SERVER_BANNERS[0]);
  const [description, setDescription] = createSignal(s?.description ?? '');
  const [saved, setSaved] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  const save = () => {
    if (!name().trim()) return;
    updateActiveServer({ name: name().trim(), iconColor: icon(), bannerColor: banner(), description: description().trim() });
    setSaved(true);
    clearTimeout(timer);
    timer = setTimeout(() => setSaved(false), 2500);
  };
  return (
    <div class="flex flex-col gap-4">
      <div>
        <h3 class="text-xl font-semibold">بروفايل القورفل</h3>
        <p class="text-sm text-fg-3">خصص هوية ومظهر سيرفرك</p>
      </div>
      <label class="flex flex-col gap-1 text-sm">
        اسم القورفل
        <input dir="auto" class="h-10 rounded-md border border-line-strong bg-surface-1 px-3" value={name()} onInput={(e) => setName(e.currentTarget.value)} />
      </label>
      <div class="flex flex-col gap-2 text-sm">
        أيقونة السيرفر
        <div class="flex flex-wrap items-center gap-2">
          <ImageUpload accept="image/*" class="cursor-pointer rounded-md bg-surface-3 px-3 py-1" onImage={(url) => setIcon(url)}>
            رفع صورة
          </ImageUpload>
          <ColorSwatches value={icon()} onPick={setIcon} />
        </div>
      </div>
      <div class="flex flex-col gap-2 text-sm">
        بانر السيرفر
        <div class="grid grid-cols-4 gap-2">
          <For each={SERVER_BANNERS}>
            {(b) => (
              <button
                type="button"
                class="h-10 rounded-md"
                classList={{ 'ring-2 ring-white': banner() === b }}
                style={bannerStyle(b, SERVER_BANNERS[0])}
                onClick={() => setBanner(b)}
              />
            )}
          </For>
        </div>
      </div>
      <label class="flex flex-col gap-1 text-sm">
        نبذة عن القورفل
        <textarea
          rows="3"
          dir="auto"
          class="rounded-md border border-line-strong bg-surface-1 p-2"
          value={description()}
          onInput={(e) => setDescription(e.currentTarget.value)}
        />
      </label>
      <div class="flex items-center gap-3">
        <Button variant="primary" onclick={save}>
          حفظ التغييرات
        </Button>
        <Show when={saved()}>
          <span class="text-sm text-ok">تم الحفظ بنجاح!</span>
        </Show>
      </div>
    </div>
  );
}
