import { Show } from 'solid-js';
import { dir } from '../stores/ui';
import TitleBar from './TitleBar';
import UserSettingsModal from './UserSettingsModal';
import CommandPalette from './CommandPalette';
import ToastStack from './ToastStack';
import { navStore } from '../../community/nav';
import { ChannelSidebar, FriendsView, MemberList, ProfileModal, ServerModal, ServerRail, ServerSettingsModal } from '../../community/views';
import { ChatView } from '../../chat/views';
import { InAppOverlay, ScreenSharePicker, UserPanel, VoiceStage } from '../../voice/views';
import { voiceStore } from '../../voice/voice';

export function MainArea() {
  return (
    <Show when={navStore.activeChannelKind !== 'voice'} fallback={<VoiceStage />}>
      <Show when={!(navStore.navMode === 'dms' && !navStore.activeDmThreadId)} fallback={<FriendsView />}>
        <ChatView />
      </Show>
    </Show>
  );
}

export default function AppShell() {
  return (
    <div dir={dir()} class="flex h-full w-full flex-col" data-testid="app-shell">
      <TitleBar />
      <div class="flex min-h-0 flex-1">
        <ServerRail />
        <ChannelSidebar footer={<UserPanel />} />
        <MainArea />
        <Show when={!voiceStore.theaterMode && navStore.navMode === 'server' && navStore.activeChannelKind !== 'voice'}>
          <MemberList />
        </Show>
      </div>
      <UserSettingsModal />
      <ServerModal />
      <ServerSettingsModal />
      <ScreenSharePicker />
      <ProfileModal />
      <InAppOverlay />
      <CommandPalette />
      <ToastStack />
    </div>
  );
}
