// The audio and stream quality tab of the settings dialog.
import { For } from 'solid-js';
import { field } from '../core/views/settings-parts';
import { applyInputDevice, applyOutputDevice } from './devices';
import { SCREEN_SHARE_PROFILES, setVoiceStore, voiceStore } from './voice';
import { profileOptionLabel } from './profiles';

export function AudioTab() {
  return (
    <div class="flex flex-col gap-4">
      <label class="flex flex-col gap-1 text-sm text-fg-2">
        جهاز الإدخال (الميكروفون)
        <select
          class={field}
          data-testid="settings-input-device"
          value={voiceStore.selectedInputId}
          onChange={(e) => void applyInputDevice(e.currentTarget.value)}
        >
          <For each={voiceStore.audioInputs}>{(d) => <option value={d.deviceId}>{d.label || 'ميكروفون افتراضي'}</option>}</For>
        </select>
      </label>
      <label class="flex flex-col gap-1 text-sm text-fg-2">
        جهاز الإخراج (السماعات)
        <select
          class={field}
          data-testid="settings-output-device"
          value={voiceStore.selectedOutputId}
          onChange={(e) => void applyOutputDevice(e.currentTarget.value)}
        >
          <For each={voiceStore.audioOutputs}>{(d) => <option value={d.deviceId}>{d.label || 'سماعات افتراضية'}</option>}</For>
        </select>
      </label>
      <label class="flex flex-col gap-1 text-sm text-fg-2">
        جودة الصوت والبث
        <select class={field} value={voiceStore.selectedProfile} onChange={(e) => setVoiceStore('selectedProfile', e.currentTarget.value as never)}>
          <For each={SCREEN_SHARE_PROFILES}>{(p) => <option value={p.id}>{profileOptionLabel(p)}</option>}</For>
        </select>
      </label>
    </div>
  );
}
