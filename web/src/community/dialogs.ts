// Which of the community's dialogs are open, and the profile the profile dialog shows.
import { createStore } from 'solid-js/store';

/** A profile as the profile dialog shows it: a user, a member or a message author. */
export interface ProfileLike {
  id?: string;
  userId?: string;
  username?: string;
  displayName?: string;
  avatarColor?: string;
  bannerColor?: string;
  bio?: string;
  customStatus?: string;
  [key: string]: unknown;
}

function initial() {
  return {
    showAddChannelForm: false,
    showServerModal: false,
    serverModalTab: 'create' as 'create' | 'join',
    showProfileModal: false,
    profileModalUser: null as ProfileLike | null,
  };
}

const [state, setDialogStore] = createStore(initial());
export { state as dialogStore, setDialogStore };

/** Every dialog closed, as at the end of a session. */
export function resetDialogStore(): void {
  setDialogStore(initial());
}

export function openProfile(user: ProfileLike): void {
  setDialogStore({ profileModalUser: user, showProfileModal: true });
}
