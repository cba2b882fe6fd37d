// Friends and friend requests.
import { createStore } from 'solid-js/store';
import { apiClient } from '../core/api';
import type { Friend, FriendRequest } from '@shared/records';

const [state, setFriendsStore] = createStore({
  friends: [] as Friend[],
  incoming: [] as FriendRequest[],
  outgoing: [] as FriendRequest[],
});
export const friendsStore = state;
export { setFriendsStore };

export async function loadFriends(): Promise<void> {
  try {
    const [friends, requests] = await Promise.all([apiClient.listFriends(), apiClient.listFriendRequests()]);
    setFriendsStore({
      friends: Array.isArray(friends) ? friends : [],
      incoming: Array.isArray(requests?.incoming) ? requests.incoming : [],
      outgoing: Array.isArray(requests?.outgoing) ? requests.outgoing : [],
    });
  } catch {
    // A failed load empties the lists instead of reporting.
    setFriendsStore({ friends: [], incoming: [], outgoing: [] });
  }
}
