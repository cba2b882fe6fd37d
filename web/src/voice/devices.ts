// The audio devices: the lists to choose from, the microphone and speaker chosen in the settings,
// and the devices plugged in or out.
import { errorText } from '../core/native';
import { showNotice } from '../core/stores/notifications';
import { setUiStore } from '../core/stores/ui';
import { roomController, type AudioDevice, type AudioKind } from './room';
import { setVoiceStore, voiceStore as state } from './store';

export const TEXT_DEFAULT_INPUT = 'الميكروفون الافتراضي';
export const TEXT_DEFAULT_OUTPUT = 'السماعة الافتراضية';
export const TEXT_DEVICE_GONE = 'تغيّر جهاز الصوت';
export function textInputStillLive(label: string): string {
  return `ما زال «${label}» قيد الاستخدام.`;
}
export function textOutputStillLive(label: string): string {
  return `ما زال الصوت يُسمع من «${label}».`;
}
export function textInputGone(label: string): string {
  return `فُصل الميكروفون المختار؛ يُستخدم الآن «${label}».`;
}
export function textOutputGone(label: string): string {
  return `فُصلت السماعة المختارة؛ يُستخدم الآن «${label}».`;
}

/** Renews the device lists; false when the page could not list its devices. */
export async function refreshAudioDevices(): Promise<boolean> {
  const { inputs, outputs, enumerated } = await roomController.listAudioDevices();
  setVoiceStore({ audioInputs: inputs, audioOutputs: outputs });
  return enumerated;
}

function deviceLabel(list: readonly AudioDevice[], id: string, fallback: string): string {
  return list.find((d) => d.deviceId === id)?.label || fallback;
}

const DEVICE_CHOICE = {
  audioinput: { key: 'selectedInputId', list: 'audioInputs', fallback: TEXT_DEFAULT_INPUT, stillLive: textInputStillLive },
  audiooutput: { key: 'selectedOutputId', list: 'audioOutputs', fallback: TEXT_DEFAULT_OUTPUT, stillLive: textOutputStillLive },
} as const;

/**
 * Switches the microphone or the speaker. One that cannot be chosen leaves the live one chosen,
 * and the settings, where it was chosen, say which one that is.
 */
async function chooseDevice(kind: AudioKind, id?: string): Promise<void> {
  const c = DEVICE_CHOICE[kind];
  if (id !== undefined) setVoiceStore(c.key, id);
  try {
    await roomController.setAudioDevice(kind, state[c.key]);
  } catch (err) {
    const live = roomController.activeDeviceId(kind);
    setVoiceStore(c.key, live);
    setUiStore('errorMessage', `${errorText(err)} ${c.stillLive(deviceLabel(state[c.list], live, c.fallback))}`);
  }
}

export function applyInputDevice(id?: string): Promise<void> {
  return chooseDevice('audioinput', id);
}

export function applyOutputDevice(id?: string): Promise<void> {
  return chooseDevice('audiooutput', id);
}

/**
 * A device was plugged in or out: the lists follow, and a chosen device that is gone gives way to
 * the default one, with a notice naming it (wherever the user is).
 */
export async function followDeviceChange(): Promise<void> {
  // Only lists that were read tell that a device went; the last one unplugged leaves an empty list.
  if (!(await refreshAudioDevices())) return;
  const gone = (id: string, list: readonly AudioDevice[]) => id !== 'default' && !list.some((d) => d.deviceId === id);
  const notes: string[] = [];
  // Whether or not the live device could move now, what opens next uses the default one.
  if (gone(state.selectedInputId, state.audioInputs)) {
    setVoiceStore('selectedInputId', 'default');
    await roomController.useDefaultAudioDevice('audioinput');
    notes.push(textInputGone(deviceLabel(state.audioInputs, 'default', TEXT_DEFAULT_INPUT)));
  }
  if (gone(state.selectedOutputId, state.audioOutputs)) {
    setVoiceStore('selectedOutputId', 'default');
    await roomController.useDefaultAudioDevice('audiooutput');
    notes.push(textOutputGone(deviceLabel(state.audioOutputs, 'default', TEXT_DEFAULT_OUTPUT)));
  }
  if (notes.length) showNotice(TEXT_DEVICE_GONE, notes.join(' '));
}
