// The community views the application shell places.
export { ServerRail, ServerCreateJoinModal as ServerModal, ServerCreateJoinModal, InviteModal } from './views/servers';
export { ChannelSidebar, CreateChannelModal, ServerHeaderMenu } from './views/sidebar';
export { MemberList } from './views/members';
export { FriendsView, DmList } from './views/friends';
export { ProfileModal } from './views/profile';
export { ServerSettingsModal } from './views/settings';
export { ConfirmDialog } from './views/common';
