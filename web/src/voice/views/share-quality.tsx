import { For, Show } from 'solid-js';
import { uiStore } from '../../core/stores/ui';
import { screenShareProfileList, videoCodecOptions } from '../profiles';
import { setVoiceStore, voiceStore } from '../voice';

/** The share's resolution and frame rate, codec and, where the engine captures it, the system's audio. */
export function ShareQuality(props: { audio: boolean; windowTab: boolean }) {
  return (
    <div class="flex flex-col gap-3 rounded-lg bg-surface-1 p-3">
      <h3 class="text-sm font-semibold">إعدادات الجودة والأداء</h3>
      <label class="flex flex-col gap-1 text-xs text-fg-2">
        دقة البث والإطارات
        <select
          class="rounded-md bg-surface-3 px-2 py-1 text-sm"
          data-testid="share-profile"
          value={voiceStore.selectedProfile}
          onChange={(e) => setVoiceStore('selectedProfile', e.currentTarget.value as typeof voiceStore.selectedProfile)}
        >
          <For each={screenShareProfileList}>{(p) => <option value={p.id}>{uiStore.locale === 'ar' ? p.labelAr : p.labelEn}</option>}</For>
        </select>
      </label>
      <label class="flex flex-col gap-1 text-xs text-fg-2">
        ترميز الفيديو
        <select
          class="rounded-md bg-surface-3 px-2 py-1 text-sm"
          data-testid="share-codec"
          value={voiceStore.selectedCodec}
          onChange={(e) => setVoiceStore('selectedCodec', e.currentTarget.value)}
        >
          <For each={videoCodecOptions}>{(c) => <option value={c.value}>{c.label}</option>}</For>
        </select>
      </label>
      <Show when={props.audio}>
        <label class="flex items-start gap-2 text-sm">
          <input type="checkbox" checked={voiceStore.includeSystemAudio} onChange={(e) => setVoiceStore('includeSystemAudio', e.currentTarget.checked)} />
          <span>
            تضمين صوت النظام واللعبة (System Audio)
            <span class="block text-xs text-fg-3">نقل أصوات اللعبة بجودة عالية</span>
          </span>
        </label>
        <Show when={props.windowTab}>
          <label class="flex items-start gap-2 text-sm">
            <input type="checkbox" checked={voiceStore.perAppAudioOnly} onChange={(e) => setVoiceStore('perAppAudioOnly', e.currentTarget.checked)} />
            <span>
              بث صوت هذه اللعبة فقط دون أصوات الويندوز (Per-App Audio)
              <span class="block text-xs text-fg-3">عزل صوت نافذة اللعبة ونقله دون أصوات التنبيهات أو المتصفح</span>
            </span>
          </label>
        </Show>
      </Show>
    </div>
  );
}
