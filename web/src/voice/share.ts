// Own screen share, camera, the watched stream and the stage's fullscreen.
import { errorText, isDesktopHost } from '../core/native';
import { userStore } from '../core/stores/user';
import { CLOSE_STOPPED, endReasonText, nativeShareSupported, startNativeShare, type NativeShare } from './nativeshare';
import { canCaptureSystemAudio, NOT_CONNECTED, roomController, type StartedShare } from './room';
import { videoCodecOptions } from './profiles';
import { tellCall } from './store';
import { refreshTelemetry, setVoiceStore, syncVoiceParticipants, voiceStore } from './voice';

export const WATCH_ATTACH_DELAY_MS = 30;

function ownIdentities(): string[] {
  const u = userStore.currentUser;
  return [roomController.getLocalParticipantIdentity(), u?.id, u?.username].filter((x): x is string => !!x);
}

function codecLabel(value: string): string {
  return videoCodecOptions.find((c) => c.value === value)?.label ?? value.toUpperCase();
}

/**
 * The shell's own capture of the chosen source. Where it is missing (an
 * ordinary browser, an engine without generated tracks) or no source could be
 * listed (no X server), the engine's capture of the whole screen is used.
 */
export const nativeCapture = {
  available: (): boolean => isDesktopHost() && nativeShareSupported(),
  start: startNativeShare,
};

/** Whether a share of this source goes through the shell's own capture. */
export function sharesChosenSource(sourceId: string | null): boolean {
  return !!sourceId && nativeCapture.available();
}

const STOPPED_TEXT = endReasonText(CLOSE_STOPPED, 'window');

/** The running share of the shell's capture, ended with the own share. */
let nativeShare: NativeShare | null = null;

async function startChosenSource(sourceId: string): Promise<StartedShare> {
  // Checked before the shell asks the user, so nobody is asked outside a call.
  if (!roomController.room) throw new Error(NOT_CONNECTED);
  const share = await nativeCapture.start(sourceId, voiceStore.selectedProfile);
  nativeShare = share;
  let published = false;
  let endedEarly: string | null = null;
  void share.ended.then((reason) => {
    if (published) void nativeShareEnded(share, reason);
    else endedEarly = reason;
  });
  const started = await roomController.publishScreenTrack(share.track, voiceStore.selectedProfile, voiceStore.selectedCodec, voiceStore.videoElement, () => {
    if (nativeShare === share) nativeShare = null;
    share.stop();
  });
  published = true;
  if (endedEarly !== null) {
    // The source went away while the track was being published.
    await roomController.stopScreenShare(voiceStore.videoElement);
    throw new Error(endedEarly);
  }
  return started;
}

/**
 * The capture ended. Stopped from here, there is nothing to do. Otherwise
 * (window closed, monitor gone, connection lost, or the shell stopped it) the
 * share stops, and the user is told why unless it was simply stopped. The
 * library may have taken the ended track down already.
 */
async function nativeShareEnded(share: NativeShare, reason: string): Promise<void> {
  const byItself = reason !== STOPPED_TEXT;
  if (nativeShare !== share && !byItself) return;
  if (nativeShare === share) nativeShare = null;
  await stopScreenSharing();
  if (byItself) tellCall(reason);
}

export async function startScreenSharing(): Promise<void> {
  if (voiceStore.shareStarting) return;
  const before = { watched: voiceStore.watchedStreamIdentity, forceExpand: voiceStore.forceExpandStage };
  setVoiceStore('shareStarting', true);
  // What the last share said is over with this one.
  tellCall('');
  try {
    const u = userStore.currentUser;
    const identity = roomController.getLocalParticipantIdentity() || u?.id || u?.username || null;
    if (identity) setVoiceStore('watchedStreamIdentity', identity);
    setVoiceStore('forceExpandStage', true);
    const source = voiceStore.selectedSourceId;
    const started = sharesChosenSource(source)
      ? await startChosenSource(source!)
      : await roomController.startScreenShare(
          voiceStore.selectedProfile,
          voiceStore.selectedCodec,
          voiceStore.includeSystemAudio && canCaptureSystemAudio(),
          voiceStore.videoElement,
        );
    if (started.codec !== voiceStore.selectedCodec) {
      tellCall(`هذا المحرك لا يدعم ${codecLabel(voiceStore.selectedCodec)}؛ يُبث بـ ${codecLabel(started.codec)}`, 'info');
    }
    const own = roomController.getLocalParticipantIdentity() || voiceStore.watchedStreamIdentity;
    if (own) {
      setVoiceStore('watchedStreamIdentity', own);
      if (voiceStore.videoElement) roomController.attachScreenShareByIdentity(own, voiceStore.videoElement);
    }
    await refreshTelemetry();
    syncVoiceParticipants();
  } catch (err) {
    // A refused or cancelled capture puts the stage back as it was.
    setVoiceStore({ watchedStreamIdentity: before.watched, forceExpandStage: before.forceExpand });
    tellCall(errorText(err));
  } finally {
    setVoiceStore('shareStarting', false);
  }
}

export async function stopScreenSharing(): Promise<void> {
  try {
    await roomController.stopScreenShare(voiceStore.videoElement);
    // Decide from a record taken after the stop, so the own share is no longer listed.
    const t = await refreshTelemetry();
    const watched = voiceStore.watchedStreamIdentity;
    if (watched && ownIdentities().includes(watched)) {
      const next = t.activeStreams.find((s) => !s.isLocal);
      if (next) {
        setVoiceStore({ watchedStreamIdentity: next.identity, forceExpandStage: true });
        if (voiceStore.videoElement) roomController.attachScreenShareByIdentity(next.identity, voiceStore.videoElement);
      } else {
        setVoiceStore({ watchedStreamIdentity: null, forceExpandStage: false });
      }
    }
    syncVoiceParticipants();
  } catch (err) {
    tellCall(errorText(err));
  }
}

export async function toggleCamera(): Promise<void> {
  try {
    const on = await roomController.setCameraEnabled(!voiceStore.cameraActive);
    setVoiceStore('cameraActive', on);
  } catch (err) {
    tellCall(errorText(err));
  }
}

let watchTimer: ReturnType<typeof setTimeout> | null = null;

export function watchStream(identity: string): void {
  setVoiceStore({ watchedStreamIdentity: identity, forceExpandStage: true });
  if (watchTimer) clearTimeout(watchTimer);
  // The stage creates its video element first.
  watchTimer = setTimeout(() => {
    watchTimer = null;
    roomController.attachScreenShareByIdentity(identity, voiceStore.videoElement);
  }, WATCH_ATTACH_DELAY_MS);
}

/** The Grid choice: no stream watched until the set of streams changes. */
export function showGrid(streamKey: string): void {
  gridChosenFor = streamKey;
  setVoiceStore({ watchedStreamIdentity: null, forceExpandStage: false });
}

let gridChosenFor: string | null = null;

/** The key of a set of streams; the Grid choice holds while it stays the same. */
export function streamSetKey(ids: readonly string[]): string {
  return [...ids].sort().join('\n');
}

/** Called by the stage: with nobody watched, the first stream becomes watched unless Grid was chosen for this set. */
export function autoChooseStream(): void {
  const streams = voiceStore.telemetry.activeStreams;
  const watched = voiceStore.watchedStreamIdentity;
  // A watched stream that ended gives way to the next one (or the grid), unless the own share is starting.
  if (watched && !voiceStore.shareStarting && voiceStore.telemetry.connected && !streams.some((s) => s.identity === watched)) {
    setVoiceStore({ watchedStreamIdentity: streams[0]?.identity ?? null, forceExpandStage: streams.length > 0 && voiceStore.forceExpandStage });
    return;
  }
  if (watched || streams.length === 0) {
    if (streams.length === 0) gridChosenFor = null;
    return;
  }
  const key = streamSetKey(streams.map((s) => s.id));
  if (gridChosenFor !== null) {
    if (gridChosenFor === key) return;
    gridChosenFor = null;
  }
  setVoiceStore('watchedStreamIdentity', streams[0].identity);
}

export function resetStageChoices(): void {
  gridChosenFor = null;
  if (watchTimer) clearTimeout(watchTimer);
  watchTimer = null;
}

export async function toggleStageFullscreen(): Promise<void> {
  const box = voiceStore.stageBoxElement;
  if (!box) return;
  try {
    if (document.fullscreenElement) await document.exitFullscreen();
    else await box.requestFullscreen();
  } catch {
    /* fullscreen refused */
  }
}

export async function exitStageFullscreen(): Promise<void> {
  if (!document.fullscreenElement) return;
  try {
    await document.exitFullscreen();
  } catch {
    /* already left */
  }
}

/** Accepts only #RGB and #RRGGBB; anything else is no tint. */
export function tintColor(value: string | null | undefined): string | null {
  if (typeof value !== 'string') return null;
  const v = value.trim();
  if (/^#[0-9a-fA-F]{6}$/.test(v)) return v;
  if (/^#[0-9a-fA-F]{3}$/.test(v)) return '#' + [...v.slice(1)].map((c) => c + c).join('');
  return null;
}

/** The card's background: the colour at alpha 0x22 fading into the surface. */
export function tintGradient(value: string | null | undefined): string | undefined {
  const c = tintColor(value);
  return c ? `radial-gradient(circle at 50% 35%, ${c}22, var(--surface-2, #1e1f22) 75%)` : undefined;
}
