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

export type AudioKind = 'audioinput' | 'audiooutput';

export const TEXT_INPUT_SWITCH_FAILED = 'تعذر تشغيل الميكروفون المختار.';
export const TEXT_OUTPUT_SWITCH_FAILED = 'تعذر تشغيل السماعة المختارة.';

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

  activeId(kind: AudioKind): string {
    return kind === 'audioinput' ? this.activeInputDeviceId : this.activeOutputDeviceId;
  }

  private setActive(kind: AudioKind, deviceId: string): void {
    if (kind === 'audioinput') this.activeInputDeviceId = deviceId;
    else this.activeOutputDeviceId = deviceId;
  }

  /**
   * Chooses the microphone or the speaker. Without a room the choice waits for the next one. One
   * that cannot be chosen leaves the live one, and the choice, as they were, and fails saying so.
   */
  async choose(kind: AudioKind, deviceId: string): Promise<void> {
    const previous = this.activeId(kind);
    try {
      if (!(await this.moveTo(kind, deviceId))) throw new Error(`the media library kept ${previous}`);
    } catch (e) {
      console.warn(`Switching ${kind} to ${deviceId} failed:`, e);
      // The library may keep the refused device for what it opens next, and some players may have moved.
      await this.moveTo(kind, previous).catch(() => false);
      throw new Error(kind === 'audioinput' ? TEXT_INPUT_SWITCH_FAILED : TEXT_OUTPUT_SWITCH_FAILED);
    }
    this.setActive(kind, deviceId);
  }

  /** The chosen device went away: the default one takes its place, also for what opens next; false when the live one could not move. */
  async useDefault(kind: AudioKind): Promise<boolean> {
    this.setActive(kind, 'default');
    try {
      return await this.moveTo(kind, 'default');
    } catch (e) {
      console.warn(`Switching ${kind} to the default device failed:`, e);
      return false;
    }
  }

  /** Moves the room's live device and the remote audio's players; false when the library would not. */
  private async moveTo(kind: AudioKind, deviceId: string): Promise<boolean> {
    const room = this.connection.room;
    if (room && (await room.switchActiveDevice(kind, deviceId)) === false) return false;
    if (kind === 'audiooutput') await this.audio.routeAll(deviceId);
    return true;
  }
}
