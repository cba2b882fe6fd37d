// What the voice views share: the signed-in user, member colours, the stage's channel, the
// screen-share picker's sources and the overlays' host calls.
import { invoke, isDesktopHost } from '../../core/native';
import { userStore } from '../../core/stores/user';
import { memberByIdentity } from '../../community/nav';
import type { RoomParticipant } from '../room';
import { setVoiceStore } from '../voice';

export function ownId(): string | undefined {
  return userStore.currentUser?.id;
}

function isOwn(identity: string): boolean {
  const u = userStore.currentUser;
  return !!u && (u.id === identity || u.username === identity);
}

export function memberColor(identity: string): string | undefined {
  const m = memberByIdentity(identity);
  if (m?.avatarColor) return m.avatarColor;
  return isOwn(identity) ? userStore.currentUser?.avatarColor : undefined;
}

export function participantName(p: RoomParticipant): string {
  return p.displayName || p.identity;
}

export function openScreenSharePicker(): void {
  setVoiceStore('showScreenShareModal', true);
}

/** A window or monitor the shell can capture, as it lists them. */
export interface DesktopSource {
  id: string;
  name: string;
  kind: 'screen' | 'window';
  appName: string;
  width: number;
  height: number;
  thumbnail: string;
}

// ---- the overlays ------------------------------------------------------------------------

export const TEXT_NO_SPEAKERS = 'لا يوجد متحدثون حالياً';

/** A command of the desktop host; outside it, a failure. */
export function hostCall(name: string, args?: Record<string, unknown>): Promise<unknown> {
  if (!isDesktopHost()) return Promise.reject(new Error('no host'));
  return invoke(name, args);
}
