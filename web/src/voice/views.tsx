// Voice stage, user panel and overlay views (filled out by the voice views).
import { Show } from 'solid-js';
import { Settings } from '../core/ui/icons';
import { dict, setUiStore, uiStore } from '../core/stores/ui';
import { userStore } from '../core/stores/user';
import { openUserSettings } from '../core/auth';
import { Avatar, Button, IconButton, Modal } from '../core/ui/primitives';
import { leaveVoiceChannel, toggleMicrophone, voiceStore } from './voice';

export function VoiceStage() {
  return (
    <main class="flex flex-1 flex-col items-center justify-center gap-4 bg-surface-0">
      <p class="text-fg-3">{voiceStore.telemetry.connected ? 'متصل بالغرفة الصوتية' : 'جارٍ الاتصال بالغرفة الصوتية...'}</p>
      <div class="flex gap-2">
        <Button onclick={() => void toggleMicrophone()}>{voiceStore.micEnabled ? dict().micMuteBtn : dict().micUnmuteBtn}</Button>
        <Button variant="danger" onclick={() => void leaveVoiceChannel()}>
          {dict().leaveVoiceBtn}
        </Button>
      </div>
    </main>
  );
}

export function UserPanel() {
  return (
    <div class="flex items-center gap-2 border-t border-line bg-surface-0/60 p-2">
      <Avatar src={userStore.currentUser?.avatarColor} name={userStore.currentUser?.displayName || userStore.currentUser?.username} size="sm" status="online" />
      <div class="min-w-0 flex-1">
        <div class="truncate text-sm font-medium" data-testid="user-panel-name">
          {userStore.currentUser?.displayName || userStore.currentUser?.username}
        </div>
        <Show when={userStore.currentUser?.customStatus}>
          <div class="truncate text-xs text-fg-3">{userStore.currentUser?.customStatus}</div>
        </Show>
      </div>
      <IconButton title="إعدادات المستخدم" data-testid="user-panel-settings" onclick={openUserSettings}>
        <Settings size={16} />
      </IconButton>
    </div>
  );
}

export function InAppOverlay() {
  return (
    <Show when={voiceStore.overlayVisible}>
      <div class="fixed start-4 top-12 z-30 w-64 rounded-lg bg-surface-2/90 p-3 text-sm shadow-pop" data-testid="in-app-overlay">
        <div data-qorvel-drag-region class="font-semibold">
          قورفل
        </div>
        <p class="text-fg-3">{voiceStore.telemetry.connected ? 'في مكالمة' : 'لا توجد مكالمة'}</p>
      </div>
    </Show>
  );
}

export function OverlayView() {
  return (
    <div class="flex h-full flex-col rounded-lg bg-surface-1/90" data-testid="overlay-view">
      <header data-qorvel-drag-region class="px-3 py-2 text-sm font-semibold">
        قورفل
      </header>
      <p class="px-3 text-xs text-fg-3">لا توجد مكالمة</p>
    </div>
  );
}

/** The screen-share picker (thin until the voice views land). */
export function ScreenSharePicker() {
  const close = () => setUiStore('showScreenShareModal', false);
  return (
    <Modal
      open={uiStore.showScreenShareModal}
      onclose={close}
      title="بث شاشتك — Go Live"
      description="شارك ألعابك أو شاشتك بدقة عالية مع أعضاء القورفل"
      maxWidth="xl"
    >
      <div class="flex justify-end">
        <Button onclick={close}>إلغاء</Button>
      </div>
    </Modal>
  );
}
