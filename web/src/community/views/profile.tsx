// One user's card: banner, avatar, status, game, about text, join date, roles, friendship and what other features add.
import { createEffect, createMemo, createSignal, For, on, Show } from 'solid-js';
import { apiClient } from '../../core/api';
import { openUserSettings } from '../../core/auth';
import { setUiStore } from '../../core/stores/ui';
import { BANNER_KEY, BIO_KEY, DEFAULT_BANNER, DEFAULT_BIO, DEFAULT_STATUS, readLocalCopy, setUserStore, STATUS_KEY, userStore, type ProfileEditValues } from '../../core/stores/user';
import { errorText } from '../../core/native';
import { Avatar, Button } from '../../core/ui/primitives';
import type { User } from '@shared/records';
import { Dynamic } from 'solid-js/web';
import { profileExtraList } from '../extensions';
import { activeServerRoles, canManageRoles, isServerOwner, navStore, type NavMember, type Role } from '../nav';
import { roleSetOf, toggleMemberRole } from '../roles';
import { acceptFriend, friendsStore, loadFriends, openDmWithUser } from '../friends';
import { isSelf } from '../members';
import { ACCENT, bannerStyle, safeRoleColor } from '../../core/ui/safe';
import { communityEndpoints } from '../api';
import { dialogStore, setDialogStore, type ProfileLike } from '../dialogs';

const ABOUT_FALLBACK = 'مرحباً بكم في قورفل! لم يقم هذا العضو بكتابة نبذة بعد.';

const sameName = (a?: string, b?: string) => !!a && !!b && a.toLowerCase() === b.toLowerCase();
/** The same user: by id when both carry one, else by username ignoring case. */
function matches(u: { id?: string; username?: string } | undefined, p: ProfileLike): boolean {
  if (!u) return false;
  const pid = (p.id ?? p.userId) as string | undefined;
  if (u.id && pid) return u.id === pid;
  return sameName(u.username, p.username);
}

/** An edit field's value when the settings dialog holds it changed since it opened; else nothing. */
function unsaved(field: keyof ProfileEditValues, value: string): string | undefined {
  const opened = userStore.editOpenedWith;
  return opened && value !== opened[field] ? value : undefined;
}

export function joinedText(createdAt: unknown): string {
  if (typeof createdAt !== 'string' || !createdAt) return 'عضو قديم';
  const d = new Date(createdAt);
  if (Number.isNaN(d.getTime())) return 'عضو قديم';
  return `انضم في ${new Intl.DateTimeFormat('ar-SA', { year: 'numeric', month: 'long', day: 'numeric' }).format(d)}`;
}

export function ProfileModal() {
  const [fetched, setFetched] = createSignal<User | null>(null);
  const [sent, setSent] = createSignal(false);
  const [error, setError] = createSignal('');
  const [picker, setPicker] = createSignal(false);
  const record = () => dialogStore.profileModalUser;
  const own = () => {
    const r = record();
    return !!r && isSelf(r);
  };

  let token = 0;
  createEffect(
    on(
      () => (dialogStore.showProfileModal ? record() : null),
      (r) => {
        const mine = ++token;
        setFetched(null);
        setSent(false);
        setError('');
        setPicker(false);
        if (!r) return;
        const id = (r.id ?? r.userId) as string | undefined;
        void loadFriends();
        if (!id) return;
        const epoch = apiClient.getSessionEpoch();
        communityEndpoints
          .getUserProfile(id)
          .then((u) => {
            if (mine !== token || apiClient.getSessionEpoch() !== epoch || !u || typeof u !== 'object') return;
            if (!(u.id === id || sameName(u.username, r.username))) return;
            setFetched(u);
            // The service's values win over the local copies; nothing is written back to the service.
            const me = userStore.currentUser;
            if (me && u.id === me.id) setUserStore('currentUser', { ...me, ...u });
          })
          .catch(() => {});
      },
      { defer: false },
    ),
  );

  const shown = createMemo(() => {
    const r = record();
    if (!r) return null;
    if (own()) {
      const me = userStore.currentUser!;
      const u = userStore;
      const first = (...v: Array<string | undefined | null>) => v.find((x) => typeof x === 'string' && x !== '') ?? undefined;
      return {
        ...r,
        ...me,
        displayName: first(me.displayName, unsaved('displayName', u.editDisplayName), r.displayName),
        avatarColor: first(me.avatarColor, unsaved('avatar', u.editAvatarValue), r.avatarColor),
        bannerColor: first(unsaved('banner', u.editBannerGradient), me.bannerColor, readLocalCopy(BANNER_KEY, me.id), r.bannerColor, DEFAULT_BANNER),
        bio: first(unsaved('bio', u.editBioStatus), me.bio, readLocalCopy(BIO_KEY, me.id), r.bio, DEFAULT_BIO),
        customStatus: first(unsaved('status', u.editCustomStatus), me.customStatus, readLocalCopy(STATUS_KEY, me.id), r.customStatus, DEFAULT_STATUS),
      } as ProfileLike;
    }
    const f = fetched();
    if (!f) return r;
    const pick = (key: 'displayName' | 'avatarColor' | 'bannerColor' | 'bio' | 'customStatus') => (f[key] ? f[key] : r[key]);
    return { ...r, displayName: pick('displayName'), avatarColor: pick('avatarColor'), bannerColor: pick('bannerColor'), bio: pick('bio'), customStatus: pick('customStatus') } as ProfileLike;
  });

  const friendship = createMemo((): { kind: 'friends' | 'sent' | 'received' | 'none'; requestId?: string } => {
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
      return { userId: me.id, username: me.username, roleId: first?.id ?? 'admin', roleName: first?.name ?? 'إدارة القورفل', roleColor: first?.color ?? ACCENT, permissions: 0, online: true };
    }
    return null;
  });

  const chips = createMemo((): Array<Pick<Role, 'id' | 'name' | 'color'> & { removable: boolean }> => {
    const m = member();
    if (!m) return [];
    const set = roleSetOf(m);
    const roles = activeServerRoles().filter((r) => set.includes(r.id));
    if (roles.length) return roles.map((r) => ({ id: r.id, name: r.name, color: r.color, removable: true }));
    return m.roleName ? [{ id: '', name: m.roleName, color: m.roleColor ?? ACCENT, removable: false }] : [];
  });
  const addable = () => {
    const ids = new Set(chips().map((c) => c.id));
    return activeServerRoles().filter((r) => !r.isDefault && !ids.has(r.id));
  };
  const editRoles = () => (isServerOwner() || canManageRoles()) && !!member();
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
      <div class="fixed inset-0 z-40 flex items-center justify-center p-4">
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
                <Avatar src={p().avatarColor} name={name() || 'U'} size="2xl" status="online" />
              </span>
              <div class="flex gap-2">
                <Show
                  when={own()}
                  fallback={
                    <>
                      <Button
                        size="sm"
                        variant="primary"
                        title="إرسال رسالة خاصة"
                        data-testid="profile-dm"
                        onclick={() => {
                          const u = p().username;
                          close();
                          if (u) void openDmWithUser(u);
                        }}
                      >
                        رسالة
                      </Button>
                      <Show when={friendship().kind === 'friends'}>
                        <span title="أنتم أصدقاء بالفعل" class="rounded-md bg-ok/20 px-2 py-1 text-sm text-ok">
                          أصدقاء
                        </span>
                      </Show>
                      <Show when={friendship().kind === 'received'}>
                        <Button size="sm" variant="success" onclick={() => void accept(friendship().requestId!)}>
                          قبول الصداقة
                        </Button>
                      </Show>
                      <Show when={friendship().kind === 'sent'}>
                        <Button size="sm" disabled>
                          تم إرسال الطلب
                        </Button>
                      </Show>
                      <Show when={friendship().kind === 'none'}>
                        <Button size="sm" data-testid="profile-add-friend" onclick={() => void sendRequest()}>
                          طلب صداقة
                        </Button>
                      </Show>
                    </>
                  }
                >
                  <Button
                    size="sm"
                    variant="primary"
                    data-testid="profile-edit"
                    onclick={() => {
                      close();
                      setUiStore('settingsTab', 'profile');
                      openUserSettings();
                    }}
                  >
                    تعديل الملف
                  </Button>
                </Show>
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
            <Show when={activity()?.name}>
              <div class="mt-3 rounded-lg bg-surface-2 p-3">
                <p class="text-xs font-semibold text-fg-3">يلعب الآن</p>
                <p class="font-medium text-ok" dir="auto">
                  {activity()!.name}
                </p>
                <Show when={activity()!.details}>
                  <p class="text-sm text-fg-3" dir="auto">
                    {activity()!.details}
                  </p>
                </Show>
              </div>
            </Show>
            <h3 class="mt-4 text-xs font-semibold text-fg-3">نبذة عني (About Me)</h3>
            <p class="mt-1 text-sm text-fg-2" dir="auto" style={{ 'white-space': 'pre-wrap' }} data-testid="profile-bio">
              {p().bio || ABOUT_FALLBACK}
            </p>
            <h3 class="mt-4 text-xs font-semibold text-fg-3">الرتب (Roles)</h3>
            <div class="mt-1 flex flex-wrap items-center gap-1">
              <For each={chips()}>
                {(c) => (
                  <span class="flex items-center gap-1 rounded-md bg-surface-2 px-2 py-0.5 text-xs">
                    <span class="h-2 w-2 rounded-full" style={{ 'background-color': safeRoleColor(c.color) ?? ACCENT }} />
                    <span dir="auto">{c.name}</span>
                    <Show when={editRoles() && c.removable && chips().length > 1}>
                      <button type="button" title="إزالة الدور" class="text-fg-3 hover:text-danger" onClick={() => toggleMemberRole(member()!.userId, c.id)}>
                        ✕
                      </button>
                    </Show>
                  </span>
                )}
              </For>
              <Show when={editRoles()}>
                <button type="button" title="إضافة رتبة" class="rounded-md bg-surface-2 px-2 text-sm" onClick={() => setPicker(!picker())}>
                  +
                </button>
              </Show>
            </div>
            <Show when={picker()}>
              <div class="mt-1 rounded-md border border-line-strong bg-surface-0 p-1">
                <For each={addable()} fallback={<p class="p-1 text-xs text-fg-3">لا توجد رتب إضافية</p>}>
                  {(r) => (
                    <button
                      type="button"
                      class="block w-full rounded px-2 py-1 text-start text-sm hover:bg-surface-3"
                      onClick={() => {
                        toggleMemberRole(member()!.userId, r.id);
                        setPicker(false);
                      }}
                    >
                      {r.name}
                    </button>
                  )}
                </For>
              </div>
            </Show>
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
