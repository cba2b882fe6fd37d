// Friends, friend requests and the direct-message threads.
import { createMemo, createRoot } from 'solid-js';
import { createStore, unwrap } from 'solid-js/store';
import { apiClient } from '../core/api';
import { errorText } from '../core/native';
import { userStore } from '../core/stores/user';
import type { DmThread, Friend, FriendRequest } from '@shared/records';
import { navStore, selectDmThread, setNavStore, showDmThread } from './nav';
import { confirmAction } from './confirm';
import { asList, asRecord } from './report';
import { askedHere, reportFailure, TEXT_BAD_REPLY } from '../core/report';
import { communityEndpoints } from './api';
import { oneAtATime } from '../core/one-at-a-time';
import { idsOf, readAgain } from './reloads';

export type FriendsTab = 'online' | 'all' | 'pending' | 'add';
export const TEXT_NEED_USERNAME = 'الرجاء كتابة اسم المستخدم';
export const TEXT_ACCEPTED = 'تم قبول طلب الصداقة بنجاح 🎉';
export const TEXT_DECLINED = 'تم حذف طلب الصداقة.';
export const TEXT_REMOVED = 'تمت إزالة الصديق.';
export const TEXT_CONFIRM_REMOVE = 'هل أنت متأكد من رغبتك في إزالة هذا الصديق؟';
export const TEXT_LOAD_FAILED = 'تعذّر تحميل قائمة الأصدقاء: ';

function initial() {
  return {
    friends: [] as Friend[],
    incomingRequests: [] as FriendRequest[],
    outgoingRequests: [] as FriendRequest[],
    activeTab: 'online' as FriendsTab,
    searchQuery: '',
    addFriendUsername: '',
    loading: false,
    actionMessage: '',
    actionError: '',
    /** Why the last load failed; the lists shown are the ones from before. */
    loadError: '',
  };
}

const [state, setFriendsStore] = createStore(initial());
export { state as friendsStore, setFriendsStore };

export function resetFriendsStore(): void {
  setFriendsStore(initial());
}

const derived = createRoot(() => {
  const filteredFriends = createMemo(() => {
    const list = Array.isArray(state.friends) ? state.friends : [];
    const q = state.searchQuery;
    const query = q.trim() ? q.toLowerCase() : '';
    return list.filter((f) => {
      if (state.activeTab === 'online' && !f.online) return false;
      if (!query) return true;
      const u = f.user ?? ({} as Friend['user']);
      return (u.username ?? '').toLowerCase().includes(query) || (u.displayName ?? '').toLowerCase().includes(query);
    });
  });
  const onlineCount = createMemo(() => state.friends.filter((f) => f.online === true).length);
  const pendingCount = createMemo(() => state.incomingRequests.length);
  return { filteredFriends, onlineCount, pendingCount };
});
export const filteredFriends = derived.filteredFriends;
export const onlineCount = derived.onlineCount;
export const pendingCount = derived.pendingCount;

export function chooseFriendsTab(tab: FriendsTab): void {
  setFriendsStore({ activeTab: tab, actionMessage: '', actionError: '' });
}

/**
 * Loads both lists one after the other. A failure keeps the old lists; answers of an ended session
 * are dropped.
 */
async function loadFriendsOnce(): Promise<void> {
  if (!userStore.currentUser) return;
  const epoch = apiClient.getSessionEpoch();
  const current = () => apiClient.getSessionEpoch() === epoch && !!userStore.currentUser;
  try {
    const friends = asList<Friend>(await communityEndpoints.listFriends());
    const requests = (await communityEndpoints.listFriendRequests()) as { incoming?: unknown; outgoing?: unknown } | null;
    if (!current()) return;
    if (!requests || typeof requests !== 'object') throw new Error(TEXT_BAD_REPLY);
    setFriendsStore({
      friends: friends.filter((f) => f.user && typeof f.user === 'object'),
      incomingRequests: asList<FriendRequest>(requests.incoming),
      outgoingRequests: asList<FriendRequest>(requests.outgoing),
      loadError: '',
    });
  } catch (e) {
    if (!current()) return;
    console.error('Failed to load friends:', e);
    setFriendsStore('loadError', TEXT_LOAD_FAILED + errorText(e));
  }
}

const friendsReload = oneAtATime(loadFriendsOnce, () => apiClient.getSessionEpoch());
let lastAsk: Promise<void> | null = null;

/**
 * Reloads the friend lists. A load runs at a time: asked while one runs (a burst of friend frames),
 * it loads once more after it, so the lists end as the service had them after the last ask and
 * an older answer never comes after a newer one.
 */
export function loadFriends(): Promise<void> {
  if (!userStore.currentUser) return Promise.resolve();
  const epoch = apiClient.getSessionEpoch();
  setFriendsStore('loading', true);
  const ask = friendsReload();
  lastAsk = ask;
  return ask.then(() => {
    if (ask === lastAsk && apiClient.getSessionEpoch() === epoch) setFriendsStore('loading', false);
  });
}

/** A friend action's failure, told in the friends view whichever tab is open. */
const friendsLine = (text: string) => setFriendsStore('actionError', text);

export async function submitFriendRequest(e?: Event): Promise<void> {
  if (e?.cancelable) e.preventDefault();
  const name = state.addFriendUsername.trim();
  if (!name) {
    setFriendsStore('actionError', TEXT_NEED_USERNAME);
    return;
  }
  setFriendsStore({ actionError: '', actionMessage: '' });
  const from = askedHere();
  try {
    await communityEndpoints.sendFriendRequest(name);
    setFriendsStore({ actionMessage: `تم إرسال طلب الصداقة إلى ${name} بنجاح ✨`, addFriendUsername: '' });
    void loadFriends();
  } catch (err) {
    reportFailure(from, err, { line: friendsLine });
  }
}

/** Runs one friend action and shows its outcome in the friends view, whichever tab is open. */
async function friendAction(run: () => Promise<unknown>, done?: string): Promise<boolean> {
  setFriendsStore({ actionError: '', actionMessage: '' });
  const from = askedHere();
  try {
    await run();
    if (done) setFriendsStore('actionMessage', done);
    void loadFriends();
    return true;
  } catch (err) {
    reportFailure(from, err, { line: friendsLine });
    return false;
  }
}

export const acceptFriend = (requestId: string) => friendAction(() => communityEndpoints.acceptFriendRequest(requestId), TEXT_ACCEPTED);
/** Declines an incoming request or withdraws an outgoing one. */
export const rejectFriendRequest = (requestId: string) => friendAction(() => communityEndpoints.declineFriendRequest(requestId), TEXT_DECLINED);

export async function confirmRemoveFriend(userId: string): Promise<void> {
  if (!(await confirmAction(TEXT_CONFIRM_REMOVE, 'إزالة'))) return;
  await friendAction(() => communityEndpoints.removeFriend(userId), TEXT_REMOVED);
}

/** The ids of the threads listed now: taken when a thread list is asked for, for `withThreadsSince`. */
export function knownThreadIds(): ReadonlySet<string> {
  return idsOf(navStore.dmThreads);
}

/**
 * The service's thread list, in its order, after the threads this window came to know while it
 * was asked for (one someone started, one the user opened) that it does not name: an answer begun
 * before such a thread arrived does not take it away again.
 */
export function withThreadsSince(answer: readonly DmThread[], knownBefore: ReadonlySet<string>): DmThread[] {
  return readAgain(answer, knownBefore, unwrap(navStore.dmThreads), (t) => t.id, { arrived: 'start' }).list;
}

/**
 * The thread list read again: what came while it was asked for stays. An open thread the service
 * no longer lists gives way to the first one, or to none.
 */
export function applyThreadList(answer: readonly DmThread[], before: ReadonlySet<string>): void {
  const threads = withThreadsSince(answer, before);
  setNavStore('dmThreads', threads);
  const open = navStore.activeDmThreadId;
  if (!open || threads.some((t) => t.id === open)) return;
  if (navStore.navMode === 'dms' && threads.length) selectDmThread(threads[0].id);
  else setNavStore('activeDmThreadId', null);
}

export async function openDirectMessages(): Promise<void> {
  setNavStore({ navMode: 'dms' });
  const from = askedHere();
  const epoch = from.epoch;
  const before = knownThreadIds();
  try {
    const answer = asList<DmThread>(await communityEndpoints.listDMThreads());
    if (apiClient.getSessionEpoch() !== epoch || navStore.navMode !== 'dms') return;
    const threads = withThreadsSince(answer, before);
    setNavStore('dmThreads', threads);
    if (threads.length) selectDmThread(threads[0].id);
    else setNavStore({ activeDmThreadId: null });
  } catch (err) {
    reportFailure(from, err, { toast: true });
  }
}

/**
 * Puts the threads the service lists that this window does not know yet in front of the list, in
 * the service's order (a thread someone else started). One request at a time: asked again while
 * one runs, it runs once more after it.
 */
export const addNewDmThreads = oneAtATime(
  async () => {
    const epoch = apiClient.getSessionEpoch();
    try {
      const threads = asList<DmThread>(await communityEndpoints.listDMThreads());
      if (apiClient.getSessionEpoch() !== epoch) return;
      const known = new Set(navStore.dmThreads.map((t) => t.id));
      const fresh = threads.filter((t) => typeof t.id === 'string' && t.id && !known.has(t.id));
      if (fresh.length) setNavStore('dmThreads', [...fresh, ...navStore.dmThreads]);
    } catch (err) {
      console.warn('Failed to load direct-message threads:', err);
    }
  },
  () => apiClient.getSessionEpoch(),
);

/** Opens (or starts) the thread with a user; a refusal shows the service's message and opens nothing. */
export async function openDmWithUser(arg?: string | Event): Promise<void> {
  if (arg && typeof arg !== 'string' && arg.cancelable) arg.preventDefault();
  const raw = typeof arg === 'string' ? arg : navStore.dmTargetUsername;
  const name = (raw ?? '').trim().replace(/^@+/, '');
  if (!name) return;
  setNavStore('dmTargetUsername', '');
  const from = askedHere();
  const epoch = from.epoch;
  try {
    const thread = asRecord<DmThread>(await communityEndpoints.openDMThread(name));
    if (apiClient.getSessionEpoch() !== epoch) return;
    if (!navStore.dmThreads.some((t) => t.id === thread.id)) setNavStore('dmThreads', [thread, ...navStore.dmThreads]);
    showDmThread(thread.id);
  } catch (err) {
    reportFailure(from, err, { toast: true });
  }
}
