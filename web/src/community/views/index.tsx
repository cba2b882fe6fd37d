// The community views the application shell places. The dialogs and the friends view load when
// first shown: they are large and not needed to show the window.
import { lazy, Show } from 'solid-js';
import { navStore } from '../nav';
import { dialogStore } from '../dialogs';

export { ServerRail, InviteModal } from './servers';
export { ChannelSidebar, CreateChannelModal, ServerHeaderMenu } from './sidebar';
export { MemberList } from './members';
export { ConfirmDialog } from './common';
export { NoConversation } from './no-conversation';

const LazyProfile = lazy(() => import('./profile').then((m) => ({ default: m.ProfileModal })));
const LazyServerModal = lazy(() => import('./create-join').then((m) => ({ default: m.ServerCreateJoinModal })));
const LazyFriends = lazy(() => import('./friends-view').then((m) => ({ default: m.FriendsView })));
const LazySettings = lazy(() => import('./settings').then((m) => ({ default: m.ServerSettingsModal })));

export function ProfileModal() {
  return (
    <Show when={dialogStore.showProfileModal}>
      <LazyProfile />
    </Show>
  );
}

export function ServerSettingsModal() {
  return (
    <Show when={navStore.showServerSettingsModal}>
      <LazySettings />
    </Show>
  );
}

export function ServerModal() {
  return (
    <Show when={dialogStore.showServerModal}>
      <LazyServerModal />
    </Show>
  );
}

export const ServerCreateJoinModal = ServerModal;

export function FriendsView() {
  return <LazyFriends />;
}
