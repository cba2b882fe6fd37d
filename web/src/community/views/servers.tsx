// The server rail and the invite dialog.
import { For } from 'solid-js';
import { dict } from '../../core/stores/ui';
import { Button, Modal } from '../../core/ui/primitives';
import { activeServer, navStore, setNavStore } from '../nav';
import { copyInviteCode, selectServer } from '../servers';
import { openDirectMessages } from '../friends';
import { ErrorBox } from './common';
import { initials, safeColor } from '../../core/ui/safe';
import { setDialogStore } from '../dialogs';

export function ServerRail() {
  return (
    <nav
      aria-label={dict().serversTitle}
      data-testid="server-rail"
      class="flex w-[72px] shrink-0 flex-col items-center gap-2 overflow-y-auto bg-surface-0 py-3"
    >
      <button
        type="button"
        title={dict().dmsTitle}
        aria-label={dict().dmsTitle}
        aria-current={navStore.navMode === 'dms' ? 'true' : undefined}
        data-testid="server-rail-dms"
        onClick={() => void openDirectMessages()}
        class={`flex h-12 w-12 items-center justify-center rounded-2xl text-xl transition-all ${navStore.navMode === 'dms' ? 'rounded-xl bg-accent' : 'bg-surface-2 hover:bg-accent/60'}`}
      >
        💬
      </button>
      <div class="h-px w-8 bg-line-strong" role="separator" />
      <For each={navStore.servers}>
        {(s) => {
          const current = () => navStore.navMode === 'server' && navStore.activeServerId === s.id;
          return (
            <button
              type="button"
              title={s.name}
              aria-label={s.name}
              aria-current={current() ? 'true' : undefined}
              data-testid="server-rail-item"
              data-server-id={s.id}
              onClick={() => void selectServer(s.id)}
              class="flex h-12 w-12 shrink-0 items-center justify-center rounded-2xl font-semibold text-white transition-all"
              classList={{ 'rounded-xl ring-2 ring-white': current() }}
              style={{ 'background-color': safeColor(s.iconColor) ?? '#6d5ef5' }}
            >
              {initials(s.name)}
            </button>
          );
        }}
      </For>
      <button
        type="button"
        title={dict().createServerBtn}
        aria-label={dict().createServerBtn}
        data-testid="server-rail-add"
        onClick={() => setDialogStore({ serverModalTab: 'create', showServerModal: true })}
        class="flex h-12 w-12 items-center justify-center rounded-2xl bg-surface-2 text-2xl text-ok hover:bg-ok hover:text-white"
      >
        +
      </button>
    </nav>
  );
}

export function InviteModal() {
  const close = () => setNavStore('showInviteModal', false);
  return (
    <Modal
      open={navStore.showInviteModal}
      onclose={close}
      title={`دعوة الأصدقاء إلى ${activeServer()?.name ?? 'قورفلي'}`}
      maxWidth="md"
      data-testid="invite-modal"
    >
      <div class="flex flex-col gap-3">
        <p class="text-sm text-fg-3">شارك كود الدعوة أو الرابط المباشر مع أصدقائك للانضمام فوراً</p>
        <ErrorBox text={navStore.inviteError} data-testid="invite-error" />
        <label class="text-xs font-semibold text-fg-3" for="invite-code-field">
          كود ورابط الدعوة المباشر
        </label>
        <div class="flex gap-2">
          <input
            id="invite-code-field"
            readOnly
            dir="ltr"
            data-testid="invite-code"
            class="h-10 flex-1 rounded-md border border-line-strong bg-surface-1 px-3 font-mono"
            value={navStore.activeInviteCode}
          />
          <Button
            variant={navStore.copiedInviteToast ? 'success' : 'primary'}
            disabled={!navStore.activeInviteCode}
            data-testid="invite-copy"
            onclick={() => void copyInviteCode()}
          >
            {navStore.copiedInviteToast ? 'تم النسخ!' : 'نسخ الكود'}
          </Button>
        </div>
        <p class="text-xs text-fg-3">يمكن لأي مستخدم لصق هذا الكود في خانة "انضمام بكود دعوة" للانضمام إلى قورفلك مباشرة.</p>
      </div>
    </Modal>
  );
}
