// One user's card: banner, avatar, status, game, about text, join date, roles, friendship and what other features add.
import { createEffect, createMemo, createSignal, For, on, Show } from 'solid-js';
import { Dynamic } from 'solid-js/web';
import { DEFAULT_BANNER, userStore } from '../../core/stores/user';
import { errorText } from '../../core/native';
import { Avatar } from '../../core/ui/primitives';
import { ACCENT, bannerStyle } from '../../core/ui/safe';
import { profileExtraList } from '../extensions';
import { activeServerRoles, navStore, type NavMember } from '../nav';
import { acceptFriend, friendsStore, loadFriends } from '../friends';
import { isSelf } from '../members';
import { communityEndpoints } from '../api';
import { dialogStore, setDialogStore } from '../dialogs';
import { createShownProfile, matches } from './shown-profile';
import { ProfileActions, type Friendship } from './profile-actions';
import { ProfileActivity } from './profile-activity';
import { ProfileRoles } from './profile-roles';

const ABOUT_FALLBACK = 'مرحباً بكم في قورفل! لم يقم هذا العضو بكتابة نبذة بعد.';

export function joinedText(createdAt: unknown): string {
  if (typeof createdAt !== 'string' || !createdAt) return 'عضو قديم';
  const d = new Date(createdAt);
  if (Number.isNaN(d.getTime())) return 'عضو قديم';
  return `انضم في ${new Intl.DateTimeFormat('ar-SA', { year: 'numeric', month: 'long', day: 'numeric' }).format(d)}`;
}

export function ProfileModal() {
  const [sent, setSent] = createSignal(false);
  const [error, setError] = createSignal('');
  const [picker, setPicker] = createSignal(false);
  const record = () => dialogStore.profileModalUser;
  const own = () => {
    const r = record();
    return !!r && isSelf(r);
  };

  const opened = () => (dialogStore.showProfileModal ? record() : null);
  const shown = createShownProfile(record, own, opened);
  // Another profile (or none) starts without the last one's request, error or open role picker.
  createEffect(
    on(opened, () => {
      setSent(false);
      setError('');
      setPicker(false);
    }),
  );

  const friendship = createMemo((): Friendship => {
    const r = record();
    if (!r) return { kind: 'none' };
    if (friendsStore.friends.some((f) => matches(f.user, r))) return { kind: 'friends' };
    const received = friendsStore.incomingRequests.find((q) => matches(q.sender, r));
    if (received) return { kind: 'received', requestId: received.id };
    if (sent() || friendsStore.outgoingRequests.some((q) => matches(q.receiver, r))) return { kind: 'sent' };
    return { kind: 'none' };
  });

  const member = createMemo((): NavMember | null => {
    const r = record();
    if (!r) return null;
    const found = navStore.members.find((m) => matches({ id: m.userId, username: m.username }, r));
    if (found) return found;
    if (own() && userStore.currentUser) {
      const first = activeServerRoles()[0];
      const me = userStore.currentUser;
      return {
        userId: me.id,
        username: me.username,
        roleId: first?.id ?? 'admin',
        roleName: first?.name ?? 'إدارة القورفل',
        roleColor: first?.color ?? ACCENT,
        permissions: 0,
        online: true,
      };
    }
    return null;
  });

  const activity = () => (own() ? userStore.currentGameActivity : member()?.activity) ?? null;

  const close = () => {
    setDialogStore({ showProfileModal: false, profileModalUser: null });
  };
  const sendRequest = async () => {
    const r = record();
    if (!r?.username) return;
    try {
      await communityEndpoints.sendFriendRequest(r.username);
      setSent(true);
      setError('');
      void loadFriends();
    } catch (e) {
      setError(errorText(e));
    }
  };
  const accept = async (id: string) => {
    if (!(await acceptFriend(id))) setError(friendsStore.actionError);
  };
  const p = () => shown()!;
  const name = () => p().displayName || p().username || '';

  return (
    <Show when={dialogStore.showProfileModal && shown()}>
      <div class="window-layer z-40 flex items-center justify-center p-4">
        <button type="button" aria-label="إغلاق النافذة" class="absolute inset-0 bg-black/60" onClick={close} />
        <div
          role="dialog"
          aria-modal="true"
          aria-label={name()}
          tabindex="-1"
          data-testid="profile-modal"
          ref={(el) => queueMicrotask(() => el.focus())}
          onKeyDown={(e) => e.key === 'Escape' && close()}
          class="relative w-full max-w-md overflow-hidden rounded-xl bg-surface-1 shadow-modal outline-none"
        >
          <div class="relative h-28" data-testid="profile-banner" style={bannerStyle(p().bannerColor, DEFAULT_BANNER)}>
            <button type="button" aria-label="إغلاق" title="إغلاق" class="absolute end-2 top-2 rounded-full bg-black/40 px-2 text-white" onClick={close}>
              ✕
            </button>
          </div>
          <div class="relative px-4 pb-4">
            <div class="-mt-10 flex items-end justify-between">
              <span class="rounded-full ring-4 ring-surface-1">
                <Avatar src={p().avatarColor} name={name()} size="2xl" status="online" />
              </span>
              <div class="flex gap-2">
                <ProfileActions
                  own={own()}
                  username={p().username}
                  friendship={friendship()}
                  onClose={close}
                  onAccept={(id) => void accept(id)}
                  onSendRequest={() => void sendRequest()}
                />
              </div>
            </div>
            <Show when={error()}>
              <p role="alert" class="mt-2 text-sm text-danger" dir="auto">
                {error()}
              </p>
            </Show>
            <div class="mt-3 flex items-center gap-2">
              <h2 class="truncate text-xl font-bold" dir="auto" data-testid="profile-name">
                {name()}
              </h2>
              <span title="مؤسس">⭐</span>
              <span title="مطور">🛠️</span>
            </div>
            <p class="text-sm text-fg-3" dir="ltr">
              @{p().username}
            </p>
            <p class="mt-2 text-sm text-fg-2" dir="auto">
              {p().customStatus || 'متواجد في قورفل'}
            </p>
            <ProfileActivity activity={activity()} />
            <h3 class="mt-4 text-xs font-semibold text-fg-3">نبذة عني (About Me)</h3>
            <p class="mt-1 text-sm text-fg-2" dir="auto" style={{ 'white-space': 'pre-wrap' }} data-testid="profile-bio">
              {p().bio || ABOUT_FALLBACK}
            </p>
            <ProfileRoles member={member()} picking={picker()} onPicking={setPicker} />
            <p class="mt-4 text-xs text-fg-3" data-testid="profile-joined">
              {joinedText(p().createdAt)}
            </p>
            <For each={profileExtraList()}>
              {(extra) => <Dynamic component={extra.component} userId={(record()?.id ?? record()?.userId) as string | undefined} own={own()} />}
            </For>
          </div>
        </div>
      </div>
    </Show>
  );
}
