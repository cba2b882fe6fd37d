// The main area of a voice channel: the way in, or in the call its streams, the watched share or
// watch-together, the room's grid and the call's buttons.
import { createEffect, Match, on, Show, Switch } from 'solid-js';
import { userStore } from '../../core/stores/user';
import { roomController } from '../room';
import { autoChooseStream } from '../share';
import { connectedChannelId, isStageExpanded, TEXT_RECONNECTING, voiceStore } from '../voice';
import { CinemaDialog } from './cinema-dialog';
import { CinemaPanel } from './cinema-panel';
import { StageControls } from './stage-controls';
import { StageGrid } from './stage-grid';
import { StageHeader } from './stage-header';
import { StageLobby } from './stage-lobby';
import { StageVideo } from './stage-video';
import { StreamBar } from './stream-bar';
import { VoiceNotice } from './voice-notice';

export function VoiceStageView() {
  const t = () => voiceStore.telemetry;
  createEffect(
    on(
      () =>
        [
          t()
            .activeStreams.map((s) => s.id)
            .join('\n'),
          voiceStore.watchedStreamIdentity,
        ] as const,
      () => autoChooseStream(),
    ),
  );
  createEffect(
    on(
      () => voiceStore.videoElement,
      (el) => roomController.setActiveVideoElement(el),
    ),
  );
  // The stage's element shows the watched share, whoever chose it (a click, the next share when the
  // watched one ended, the own share starting or stopping). One whose picture has not arrived yet
  // stays the watched one: the room shows it as it comes.
  createEffect(
    on(
      () => [voiceStore.videoElement, voiceStore.watchedStreamIdentity] as const,
      ([el, watched]) => {
        if (!el) return;
        if (watched) {
          roomController.attachScreenShareByIdentity(watched, el);
          return;
        }
        const own = roomController.getLocalParticipantIdentity() || userStore.currentUser?.username;
        if (!own || !roomController.attachScreenShareByIdentity(own, el)) roomController.attachFirstAvailableScreenShare(el);
      },
    ),
  );
  // The call's view only for the channel whose room this client is in.
  const inCallHere = () => !!voiceStore.stageChannelId && connectedChannelId() === voiceStore.stageChannelId;
  return (
    <Show when={voiceStore.stageChannelId}>
      <main class="flex min-w-0 flex-1 flex-col bg-surface-0" data-testid="voice-stage">
        <Show when={inCallHere()} fallback={<StageLobby />}>
          <StageHeader />
          <Show when={voiceStore.callReconnecting}>
            <div role="status" data-testid="call-reconnecting" class="mx-4 mt-2 rounded-md bg-gold/15 px-3 py-1.5 text-sm text-gold">
              {TEXT_RECONNECTING}
            </div>
          </Show>
          <VoiceNotice />
          <StreamBar />
          <div class="flex min-h-0 flex-1 flex-col p-4">
            <Switch>
              <Match when={voiceStore.cinemaActive && voiceStore.cinemaVideoUrl}>
                <CinemaPanel />
              </Match>
              <Match when={isStageExpanded() && voiceStore.watchedStreamIdentity}>
                <StageVideo />
              </Match>
              <Match when={true}>
                <StageGrid />
              </Match>
            </Switch>
          </div>
          <StageControls />
        </Show>
        <CinemaDialog />
      </main>
    </Show>
  );
}
