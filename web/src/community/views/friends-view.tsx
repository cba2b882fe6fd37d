// The friends view with its four tabs.
import { createEffect, For, on, Show } from 'solid-js';
import { userStore } from '../../core/stores/user';
import { Avatar, Button } from '../../core/ui/primitives';
import type { FriendRequest, User } from '@shared/records';
import {
  acceptFriend,
  chooseFriendsTab,
  confirmRemoveFriend,
  filteredFriends,
  friendsStore,
  loadFriends,
  onlineCount,
  openDmWithUser,
  pendingCount,
  rejectFriendRequest,
  setFriendsStore,
  submitFriendRequest,
  type FriendsTab,
} from '../friends';
import { openProfile } from '../dialogs';

const userProfile = (u: User) => ({ ...u });

function Notice(props: { text: string; tone: 'ok' | 'error'; 'data-testid'?: string }) {
  return (
    <Show when={props.text}>
      <div
        role={props.tone === 'error' ? 'alert' : 'status'}
        data-testid={props['data-testid']}
        dir="auto"
        class="rounded-md px-3 py-2 text-sm"
        classList={{ 'bg-ok/15 text-ok': props.tone === 'ok', 'bg-danger/15 text-danger': props.tone === 'error' }}
      >
        {props.text}
      </div>
    </Show>
  );
}

function RequestRow(props: { request: FriendRequest; incoming: boolean }) {
  const other = () => (props.incoming ? props.request.sender : props.request.receiver) ?? ({} as User);
  return (
    <div class="flex items-center gap-3 rounded-lg px-3 py-2 hover:bg-surface-2" data-testid={props.incoming ? 'incoming-request' : 'outgoing-request'}>
      <button type="button" class="flex min-w-0 flex-1 items-center gap-3 text-start" onClick={() => openProfile(userProfile(other()))}>
        <Avatar src={other().avatarColor} name={other().displayName || other().username} size="md" />
        <span class="min-w-0">
          <span class="block truncate font-medium" dir="auto">
            {other().displayName || other().username}
          </span>
          <span class="block truncate text-xs text-fg-3" dir="ltr">
            @{other().username}
            {props.incoming ? '' : ' — بانتظار الرد'}
          </span>
        </span>
      </button>
      <Show
        when={props.incoming}
        fallback={
          <Button size="sm" onclick={() => void rejectFriendRequest(props.request.id)}>
            إلغاء الطلب
          </Button>
        }
      >
        <Button size="sm" variant="success" data-testid="accept-request" onclick={() => void acceptFriend(props.request.id)}>
          قبول
        </Button>
        <Button size="sm" variant="danger" onclick={() => void rejectFriendRequest(props.request.id)}>
          رفض
        </Button>
      </Show>
    </div>
  );
}

export function FriendsView() {
  // Loaded whenever it is shown and whenever the signed-in account's record is replaced.
  createEffect(
    on(
      () => userStore.currentUser,
      () => void loadFriends(),
    ),
  );
  const tab = (id: FriendsTab, label: () => string, extra?: () => number) => (
    <button
      type="button"
      data-testid={`friends-tab-${id}`}
      aria-pressed={friendsStore.activeTab === id}
      onClick={() => chooseFriendsTab(id)}
      class="flex items-center gap-1 rounded-md px-3 py-1 text-sm"
      classList={{
        'bg-surface-4 text-fg': friendsStore.activeTab === id && id !== 'add',
        'text-fg-2 hover:bg-surface-3': friendsStore.activeTab !== id && id !== 'add',
        'bg-ok text-white': id === 'add',
      }}
    >
      {label()}
      <Show when={extra && extra() > 0}>
        <span class="rounded-full bg-danger px-1.5 text-xs font-bold text-white">{extra?.()}</span>
      </Show>
    </button>
  );
  const emptyText = () =>
    friendsStore.searchQuery !== ''
      ? 'لم يتم العثور على أصدقاء يطابقون بحثك.'
      : friendsStore.activeTab === 'online'
        ? 'لا يوجد أصدقاء متصلون حالياً.'
        : 'ليس لديك أصدقاء بعد. أضف أصدقاءك لبدء المحادثة!';
  return (
    <main class="flex min-w-0 flex-1 flex-col bg-surface-3" data-testid="friends-view">
      <header class="flex h-12 shrink-0 items-center gap-2 border-b border-line px-4">
        <h2 class="me-2 font-semibold">الأصدقاء</h2>
        {tab('online', () => `المتصلون (${onlineCount()})`)}
        {tab('all', () => `الكل (${friendsStore.friends.length})`)}
        {tab('pending', () => 'المعلقة', pendingCount)}
        {tab('add', () => 'إضافة صديق')}
      </header>
      <div class="flex flex-col gap-3 overflow-y-auto p-4">
        <Notice text={friendsStore.loadError} tone="error" data-testid="friends-load-error" />
        <Show when={friendsStore.activeTab !== 'add'}>
          <Notice text={friendsStore.actionMessage} tone="ok" data-testid="friends-action-message" />
          <Notice text={friendsStore.actionError} tone="error" data-testid="friends-action-error" />
        </Show>
        <Show when={friendsStore.activeTab === 'online' || friendsStore.activeTab === 'all'}>
          <input
            data-testid="friends-search"
            dir="auto"
            placeholder="بحث عن صديق..."
            class="h-9 rounded-md border border-line-strong bg-surface-1 px-3"
            value={friendsStore.searchQuery}
            onInput={(e) => setFriendsStore('searchQuery', e.currentTarget.value)}
          />
          <h3 class="text-xs font-semibold text-fg-3">
            {friendsStore.activeTab === 'online' ? 'الأصدقاء المتصلون' : 'جميع الأصدقاء'} — {filteredFriends().length}
          </h3>
          <For each={filteredFriends()} fallback={<p class="text-sm text-fg-3">{emptyText()}</p>}>
            {(f) => (
              <div class="flex items-center gap-3 rounded-lg px-3 py-2 hover:bg-surface-2" data-testid="friend-row">
                <button type="button" class="flex min-w-0 flex-1 items-center gap-3 text-start" onClick={() => openProfile(userProfile(f.user))}>
                  <Avatar src={f.user.avatarColor} name={f.user.displayName || f.user.username} size="md" status={f.online ? 'online' : 'offline'} />
                  <span class="min-w-0">
                    <span class="block truncate font-medium" dir="auto">
                      {f.user.displayName || f.user.username}
                    </span>
                    <span class="block truncate text-xs text-fg-3" dir="auto">
                      {f.customStatus || (f.online ? 'متصل في قورفل' : 'غير متصل')}
                    </span>
                  </span>
                </button>
                <Button size="sm" data-testid="friend-dm" onclick={() => void openDmWithUser(f.user.username)}>
                  محادثة خاصة
                </Button>
                <Button size="sm" variant="ghost" onclick={() => openProfile(userProfile(f.user))}>
                  الملف الشخصي
                </Button>
                <Button size="sm" variant="ghost" onclick={() => void confirmRemoveFriend(f.user.id)}>
                  إزالة الصديق
                </Button>
              </div>
            )}
          </For>
        </Show>
        <Show when={friendsStore.activeTab === 'pending'}>
          <h3 class="text-xs font-semibold text-fg-3">الطلبات الواردة — {friendsStore.incomingRequests.length}</h3>
          <For each={friendsStore.incomingRequests} fallback={<p class="text-sm text-fg-3">لا توجد طلبات صداقة واردة حالياً.</p>}>
            {(r) => <RequestRow request={r} incoming />}
          </For>
          <h3 class="mt-2 text-xs font-semibold text-fg-3">الطلبات الصادرة — {friendsStore.outgoingRequests.length}</h3>
          <For each={friendsStore.outgoingRequests}>{(r) => <RequestRow request={r} incoming={false} />}</For>
        </Show>
        <Show when={friendsStore.activeTab === 'add'}>
          <h3 class="text-lg font-semibold">إضافة صديق (Add Friend)</h3>
          <p class="text-sm text-fg-3">يمكنك إضافة صديق باستخدام اسم المستخدم الخاص به في القورفل.</p>
          <form class="flex gap-2" onSubmit={(e) => void submitFriendRequest(e)}>
            <input
              dir="ltr"
              data-testid="add-friend-input"
              placeholder="اكتب اسم المستخدم، مثال: omar_99"
              class="h-10 flex-1 rounded-md border border-line-strong bg-surface-1 px-3"
              value={friendsStore.addFriendUsername}
              onInput={(e) => setFriendsStore('addFriendUsername', e.currentTarget.value)}
            />
            <button
              type="submit"
              data-testid="add-friend-submit"
              disabled={!friendsStore.addFriendUsername.trim()}
              class="h-10 rounded-md bg-accent px-4 text-sm font-medium text-white disabled:opacity-60"
            >
              إرسال طلب الصداقة
            </button>
          </form>
          <Notice text={friendsStore.actionMessage} tone="ok" data-testid="friends-action-message" />
          <Notice text={friendsStore.actionError} tone="error" data-testid="friends-action-error" />
          <div class="rounded-lg bg-surface-2 p-3 text-sm">
            <p class="font-semibold">نصيحة للقورفل</p>
            <p class="text-fg-3">تأكد من كتابة اسم المستخدم بالإنجليزية كما هو مسجل لدى صديقك لضمان وصول الطلب إليه فورياً.</p>
          </div>
        </Show>
      </div>
    </main>
  );
}
