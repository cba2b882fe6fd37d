// The panel under the channel list: the call's notice and bar, the own user with the status menu,
// and the microphone, deafen and settings buttons.
import { createEffect, createSignal, onCleanup, Show } from 'solid-js';
import Gamepad2 from 'lucide-solid/icons/gamepad-2';
import HeadphoneOff from 'lucide-solid/icons/headphone-off';
import Headphones from 'lucide-solid/icons/headphones';
import MicOff from 'lucide-solid/icons/mic-off';
import { Mic, Settings } from '../../core/ui/icons';
import { dict } from '../../core/stores/ui';
import { userStore } from '../../core/stores/user';
import { openUserSettings } from '../../core/auth';
import { Avatar, IconButton } from '../../core/ui/primitives';
import { toggleDeafenState, toggleMicrophone, voiceStore } from '../voice';
import { CallNotice } from './call-notice';
import { PresenceMenu, type Presence } from './presence-menu';
import { VoiceBar } from './voice-bar';

export function UserPanel() {
  const [presence, setPresence] = createSignal<Presence>('online');
  const [menuOpen, setMenuOpen] = createSignal(false);
  let menuBox: HTMLDivElement | undefined;
  createEffect(() => {
    if (!menuOpen()) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setMenuOpen(false);
    const onDown = (e: MouseEvent) => {
      if (menuBox && !menuBox.contains(e.target as Node)) setMenuOpen(false);
    };
    window.addEventListener('keydown', onKey);
    document.addEventListener('mousedown', onDown);
    onCleanup(() => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('mousedown', onDown);
    });
  });
  const t = () => voiceStore.telemetry;
  const user = () => userStore.currentUser;
  const game = () => (userStore as { currentGameActivity?: { name?: string } | null }).currentGameActivity?.name;
  return (
    <div class="border-t border-line bg-surface-0/60" data-testid="user-panel">
      <CallNotice />
      <VoiceBar />
      <div class="relative flex items-center gap-2 p-2" ref={menuBox}>
        <button
          type="button"
          title="تغيير الحالة"
          aria-label="تغيير الحالة"
          class="flex min-w-0 flex-1 items-center gap-2 rounded-md text-start hover:bg-surface-3"
          onClick={() => setMenuOpen(!menuOpen())}
        >
          <Avatar
            src={user()?.avatarColor}
            name={user()?.displayName || user()?.username}
            size="sm"
            status={presence() === 'invisible' ? 'offline' : presence()}
          />
          <span class="min-w-0">
            <span class="block truncate text-sm font-medium" dir="auto" data-testid="user-panel-name">
              {user()?.displayName || user()?.username}
            </span>
            <Show
              when={game()}
              fallback={
                // The custom status takes its own direction; the handle reads "@alice" in either.
                <span class="block truncate text-xs text-fg-3" dir={user()?.customStatus ? 'auto' : 'ltr'} data-testid="user-panel-status">
                  {user()?.customStatus || `@${user()?.username ?? ''}`}
                </span>
              }
            >
              <span class="flex items-center gap-1 text-xs text-fg-3">
                <Gamepad2 size={12} class="shrink-0" />
                <span class="truncate" dir="auto" data-testid="user-panel-status">
                  {game()}
                </span>
              </span>
            </Show>
          </span>
        </button>
        <Show when={menuOpen()}>
          <PresenceMenu presence={presence()} onChoose={setPresence} onClose={() => setMenuOpen(false)} />
        </Show>
        <IconButton
          title={t().micEnabled ? dict().micMuteBtn : dict().micUnmuteBtn}
          danger={!t().micEnabled}
          data-testid="user-panel-mic"
          onclick={() => void toggleMicrophone()}
        >
          <span class="sr-only">الميكروفون</span>
          <Show when={t().micEnabled} fallback={<MicOff size={16} />}>
            <Mic size={16} />
          </Show>
        </IconButton>
        <IconButton title="كتم السماعة / Deafen" danger={t().deafened} data-testid="user-panel-deafen" onclick={() => void toggleDeafenState()}>
          <span class="sr-only">كتم السماعة</span>
          <Show when={t().deafened} fallback={<Headphones size={16} />}>
            <HeadphoneOff size={16} />
          </Show>
        </IconButton>
        <IconButton title="إعدادات المستخدم" data-testid="user-panel-settings" onclick={openUserSettings}>
          <Settings size={16} />
        </IconButton>
      </div>
    </div>
  );
}
