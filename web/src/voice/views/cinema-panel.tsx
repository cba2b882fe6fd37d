// The watch-together panel on the stage: its head, the player, and the controls every member of the
// call shares.
import { Show } from 'solid-js';
import { voiceStore } from '../voice';
import { CinemaControls } from './cinema-controls';
import { CinemaHeader } from './cinema-header';
import { createCinemaPlayers } from './cinema-players';
import { CinemaScreen } from './cinema-screen';

export function CinemaPanel() {
  const players = createCinemaPlayers();
  return (
    <section class="flex min-h-0 flex-1 flex-col overflow-hidden rounded-lg bg-surface-2" data-testid="cinema-panel" aria-label="سينما القورفل">
      <CinemaHeader onEnd={players.endForAll} />
      <Show when={voiceStore.cinemaError}>
        <p role="alert" class="bg-danger/15 px-3 py-2 text-sm text-danger" data-testid="cinema-error">
          {voiceStore.cinemaError}
        </p>
      </Show>
      <CinemaScreen direct={players.isDirect()} onContainer={players.setContainer} onVideo={players.setVideo} onUnmute={players.unmute} />
      <CinemaControls onStep={players.step} onTogglePlay={players.togglePlay} onSeek={players.seek} />
    </section>
  );
}
