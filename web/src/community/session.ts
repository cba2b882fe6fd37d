// What community keeps of an account, dropped when the session ends.
import { resetNavStore } from './nav';
import { resetFriendsStore } from './friends';

/**
 * Sign-out: the lists, the open server, thread and channel, and everything this window kept of the
 * account (roles, emojis, webhooks, the forms).
 */
export function clearNavLists(): void {
  resetNavStore();
  resetFriendsStore();
}
