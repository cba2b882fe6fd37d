// The chosen microphone and speaker, and the page's audio devices to choose from.
import type { RemoteAudio } from './remote-audio';
import type { RoomConnection } from './connection';

export interface AudioDevice {
  deviceId: string;
  label: string;
  kind: 'audioinput' | 'audiooutput';
}

/** The page's audio devices; `enumerated` is false when the page could not list them (the lists are empty then). */
export interface AudioDeviceLists {
  inputs: AudioDevice[];
  outputs: AudioDevice[];
  enumerated: boolean;
}

export const TEXT_INPUT_SWITCH_FAILED = 'تعذر تشغيل الميكروفون المختار.';

/** The page's audio devices with their fallback labels, in the order enumerated. */
export function labelAudioDevices(devices: readonly MediaDeviceInfo[]): { inputs: AudioDevice[]; outputs: AudioDevice[] } {
  const inputs: AudioDevice[] = [];
  const outputs: AudioDevice[] = [];
  for (const d of devices) {
    if (d.kind === 'audioinput') {
      inputs.push({ deviceId: d.deviceId || 'default', label: d.label || `ميكروفون (${inputs.length + 1})`, kind: 'audioinput' });
    } else if (d.kind === 'audiooutput') {
      outputs.push({ deviceId: d.deviceId || 'default', label: d.label || `سماعة (${outputs.length + 1})`, kind: 'audiooutput' });
    }
  }
  return { inputs, outputs };
}

export class AudioDevices {
  activeInputDeviceId = 'default';
  activeOutputDeviceId = 'default';

  constructor(
    private readonly connection: RoomConnection,
    private readonly audio: RemoteAudio,
  ) {}

  async list(): Promise<AudioDeviceLists> {
    const empty = { inputs: [] as AudioDevice[], outputs: [] as AudioDevice[], enumerated: false };
    const md = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
    if (!md?.enumerateDevices) return empty;
    let devices: MediaDeviceInfo[];
    try {
      devices = await md.enumerateDevices();
    } catch {
      return empty;
    }
    return { ...labelAudioDevices(devices), enumerated: true };
  }

  /** A microphone that cannot be opened leaves the live one, and the choice, as they were. */
  async setInput(deviceId: string): Promise<void> {
    const room = this.connection.room;
    if (room) {
      const previous = this.activeInputDeviceId;
      let ok: boolean;
      try {
        ok = (await room.switchActiveDevice('audioinput', deviceId)) !== false;
      } catch (e) {
        console.warn('Microphone switch failed:', e);
        throw new Error(TEXT_INPUT_SWITCH_FAILED);
      }
      if (!ok) {
        // The library keeps the failed device as its choice for the next capture: put the old one back.
        await room.switchActiveDevice('audioinput', previous).catch(() => false);
        throw new Error(TEXT_INPUT_SWITCH_FAILED);
      }
    }
    this.activeInputDeviceId = deviceId;
  }

  async setOutput(deviceId: string): Promise<void> {
    this.activeOutputDeviceId = deviceId;
    const room = this.connection.room;
    if (room) await room.switchActiveDevice('audiooutput', deviceId).catch(() => {});
    await this.audio.routeAll();
  }
}
