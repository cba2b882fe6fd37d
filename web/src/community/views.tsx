// Server rail, channel sidebar, member list, friends and the server dialogs (filled out by the community views).
import { For, Show } from 'solid-js';
import { dict, setUiStore, uiStore } from '../core/stores/ui';
import { errorText } from '../core/native';
import { apiClient } from '../core/api';
import { Avatar, Button, Modal, UserHandle } from '../core/ui/primitives';
import { userStore } from '../core/stores/user';
import { openUserSettings } from '../core/auth';
import { navStore, selectServer, setNavStore } from './nav';
import { friendsStore } from './friends';
import { selectDmThread, selectTextChannel } from '../chat/messages';
import { voiceStore } from '../voice/voice';
import { VoiceChannelRow } from '../voice/views';

export function ServerRail() {
  return (
    <nav aria-label={dict().serversTitle} class="flex w-[72px] shrink-0 flex-col items-center gap-2 overflow-y-auto bg-surface-0 py-3">
      <button
        type="button"
        title={dict().dmsTitle}
        onClick={() => setNavStore({ navMode: 'dms' })}
        class={`flex h-12 w-12 items-center justify-center rounded-2xl ${navStore.navMode === 'dms' ? 'bg-accent' : 'bg-surface-2'}`}
      >
        💬
      </button>
      <For each={navStore.servers}>
        {(s) => (
          <button
            type="button"
            title={s.name}
            data-testid="server-rail-item"
            onClick={() => void selectServer(s.id)}
            class="flex h-12 w-12 items-center justify-center rounded-2xl font-semibold text-white"
            classList={{ 'ring-2 ring-white': navStore.navMode === 'server' && navStore.activeServerId === s.id }}
            style={{ 'background-color': s.iconColor || '#6d5ef5' }}
          >
            {Array.from(s.name)[0] ?? '?'}
          </button>
        )}
      </For>
      <button
        type="button"
        title={dict().createServerBtn}
        data-testid="server-rail-add"
        onClick={() => setUiStore({ showServerModal: true, serverModalTab: 'create', errorMessage: '' })}
        class="flex h-12 w-12 items-center justify-center rounded-2xl bg-surface-2 text-ok"
      >
        +
      </button>
    </nav>
  );
}

export function ChannelSidebar(props: { footer?: unknown }) {
  const text = () => navStore.channels.filter((c) => c.kind === 'text');
  const voice = () => navStore.channels.filter((c) => c.kind === 'voice');
  return (
    <aside class="flex w-60 shrink-0 flex-col bg-surface-1">
      <div class="flex-1 overflow-y-auto p-2">
        <Show
          when={navStore.navMode === 'server'}
          fallback={
            <>
              <h3 class="px-2 py-1 text-xs font-semibold text-fg-3">{dict().dmsTitle}</h3>
              <For each={navStore.dmThreads}>
                {(t) => (
                  <button
                    type="button"
                    onClick={() => selectDmThread(t.id)}
                    class="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-start hover:bg-surface-3"
                  >
                    <Avatar src={t.peerAvatarColor} name={t.peerDisplayName || t.peerUsername} size="sm" />
                    {t.peerDisplayName || t.peerUsername}
                  </button>
                )}
              </For>
            </>
          }
        >
          <h3 class="px-2 py-1 text-xs font-semibold text-fg-3">{dict().textChannelsHeader}</h3>
          <For each={text()}>
            {(c) => (
              <button
                type="button"
                onClick={() => selectTextChannel(c.id)}
                class={`flex w-full items-center gap-1 rounded-md px-2 py-1.5 text-start ${
                  navStore.activeTextChannelId === c.id ? 'bg-surface-4 text-fg' : 'text-fg-2 hover:bg-surface-3'
                }`}
              >
                # {c.name}
                <Show when={c.hasUnread}>
                  <span class="ms-auto h-2 w-2 rounded-full bg-fg" />
                </Show>
              </button>
            )}
          </For>
          <h3 class="mt-3 px-2 py-1 text-xs font-semibold text-fg-3">{dict().voiceChannelsHeader}</h3>
          <For each={voice()}>
            {(c) => (
              <VoiceChannelRow
                chan={c}
                isSelected={navStore.activeVoiceChannelId === c.id && navStore.activeChannelKind === 'voice'}
                isConnected={voiceStore.telemetry.connected && navStore.activeVoiceChannelId === c.id}
                isConnecting={voiceStore.connectingChannelId === c.id}
              />
            )}
          </For>
        </Show>
      </div>
      {props.footer as never}
    </aside>
  );
}

export function MemberList() {
  return (
    <aside class="w-60 shrink-0 overflow-y-auto bg-surface-1 p-3">
      <h3 class="mb-2 text-xs font-semibold text-fg-3">{dict().membersHeader}</h3>
      <For each={navStore.members}>
        {(m) => (
          <div class="flex items-center gap-2 py-1">
            <Avatar src={m.avatarColor} name={m.displayName || m.username} size="sm" status={m.online ? 'online' : 'offline'} />
            <div class="min-w-0">
              <div class="truncate text-sm">{m.displayName || m.username}</div>
              <Show when={m.activity?.name}>
                <div class="truncate text-xs text-fg-3">🎮 {m.activity?.name}</div>
              </Show>
            </div>
          </div>
        )}
      </For>
    </aside>
  );
}

export function FriendsView() {
  return (
    <main class="flex flex-1 flex-col gap-2 overflow-y-auto bg-surface-3 p-6">
      <h2 class="text-lg font-semibold">الأصدقاء</h2>
      <For each={friendsStore.friends}>
        {(f) => (
          <div class="flex items-center gap-2">
            <Avatar src={f.user.avatarColor} name={f.user.displayName || f.user.username} size="sm" status={f.online ? 'online' : 'offline'} />
            {f.user.displayName || f.user.username}
          </div>
        )}
      </For>
    </main>
  );
}

export function ServerModal() {
  const close = () => setUiStore({ showServerModal: false, errorMessage: '' });
  const join = async () => {
    setUiStore('errorMessage', '');
    try {
      const server = await apiClient.joinByInvite(navStore.inviteInputCode);
      if (!navStore.servers.some((s) => s.id === server.id)) setNavStore('servers', [...navStore.servers, server]);
      setNavStore('inviteInputCode', '');
      close();
      void selectServer(server.id);
    } catch (e) {
      setUiStore('errorMessage', errorText(e));
    }
  };
  return (
    <Modal open={uiStore.showServerModal} onclose={close} title={uiStore.serverModalTab === 'join' ? dict().joinInviteBtn : dict().createServerBtn}>
      <div class="flex flex-col gap-3" data-testid="server-modal">
        <Show when={uiStore.errorMessage}>
          <div role="alert" class="rounded-md bg-danger/15 px-3 py-2 text-sm text-danger">
            {uiStore.errorMessage}
          </div>
        </Show>
        <input
          class="h-10 rounded-md border border-line-strong bg-surface-1 px-3"
          dir="ltr"
          data-testid="invite-code-input"
          value={navStore.inviteInputCode}
          onInput={(e) => setNavStore('inviteInputCode', e.currentTarget.value)}
        />
        <Button variant="primary" onclick={() => void join()}>
          {dict().joinInviteBtn}
        </Button>
      </div>
    </Modal>
  );
}

function closeProfile(): void {
  setUiStore({ showProfileModal: false, profileModalUser: null });
}

/** One user's card (thin until the community views land). */
export function ProfileModal() {
  const user = () => uiStore.profileModalUser;
  const name = () => user()?.displayName || user()?.username || '';
  const own = () => {
    const me = userStore.currentUser;
    const u = user();
    if (!me || !u) return false;
    if ((u.id ?? u.userId) === me.id) return true;
    return !!u.username && u.username.toLowerCase() === me.username.toLowerCase();
  };
  return (
    <Modal open={uiStore.showProfileModal && !!user()} onclose={closeProfile} title={name()} data-testid="profile-modal">
      <div class="flex flex-col items-start gap-3">
        <Avatar src={user()?.avatarColor} name={name()} size="xl" status="online" />
        <UserHandle handle={user()?.username} />
        <Show when={user()?.customStatus}>
          <p class="text-sm text-fg-2">{user()?.customStatus}</p>
        </Show>
        <Show when={user()?.bio}>
          <p class="select-text whitespace-pre-wrap text-sm text-fg-2">{user()?.bio}</p>
        </Show>
        <Show when={own()}>
          <Button
            variant="primary"
            onclick={() => {
              closeProfile();
              setUiStore('settingsTab', 'profile');
              openUserSettings();
            }}
          >
            تعديل الملف
          </Button>
        </Show>
      </div>
    </Modal>
  );
}

/** The open server's settings (thin until the community views land). */
export function ServerSettingsModal() {
  return (
    <Modal
      open={navStore.showServerSettingsModal}
      onclose={() => setNavStore('showServerSettingsModal', false)}
      title="إعدادات القورفل والأدوار"
      maxWidth="2xl"
    >
      <p class="text-sm text-fg-3">{navStore.servers.find((s) => s.id === navStore.activeServerId)?.name ?? ''}</p>
    </Modal>
  );
}
