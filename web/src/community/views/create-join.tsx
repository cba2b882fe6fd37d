// The create-or-join dialog: templates, the name step and the join step.
import { createEffect, createSignal, For, Match, on, Show, Switch } from 'solid-js';
import { setUiStore, uiStore } from '../../core/stores/ui';
import { Button, Modal, Spinner } from '../../core/ui/primitives';
import { navStore, setNavStore } from '../nav';
import { createServerFromForm, joinServerByInvite } from '../servers';
import { ErrorBox } from './common';
import { dialogStore, setDialogStore } from '../dialogs';

type Step = 'templates' | 'name_input' | 'join';
const TEMPLATES: Array<{ icon: string; label: string; preset: string }> = [
  { icon: '🎮', label: 'قورفل ألعاب وجيمينج (Gaming)', preset: 'ديوانية الألعاب (Gaming)' },
  { icon: '💖', label: 'أصدقاء ومحادثات (Friends)', preset: 'جلسة الربع (Friends)' },
  { icon: '📚', label: 'دراسة ومذاكرة (Study Group)', preset: 'مجموعة المذاكرة (Study Group)' },
];

export function ServerCreateJoinModal() {
  const [step, setStep] = createSignal<Step>('templates');
  const [busy, setBusy] = createSignal(false);
  createEffect(
    on(
      () => dialogStore.showServerModal,
      (open) => {
        if (!open) return;
        setUiStore('errorMessage', '');
        setStep(dialogStore.serverModalTab === 'join' ? 'join' : 'templates');
      },
    ),
  );
  const close = () => {
    setDialogStore('showServerModal', false);
    setUiStore('errorMessage', '');
    setStep('templates');
    setBusy(false);
  };
  const pick = (preset: string) => {
    setNavStore('newServerName', preset);
    setStep('name_input');
  };
  const run = async (e: Event, action: (e?: Event) => Promise<void>) => {
    e.preventDefault();
    if (busy()) return;
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };
  const field = 'h-10 w-full rounded-md border border-line-strong bg-surface-1 px-3 text-fg outline-none focus:border-accent';
  return (
    <Modal open={dialogStore.showServerModal} onclose={close} maxWidth="md" data-testid="server-modal">
      <div class="flex flex-col gap-4">
        <ErrorBox text={uiStore.errorMessage} data-testid="server-modal-error" />
        <Switch>
          <Match when={step() === 'templates'}>
            <h2 class="text-center text-xl font-semibold">أنشئ قورفلك الخاص (Create Server)</h2>
            <p class="text-center text-sm text-fg-3">قورفلك هو المكان الذي تجتمع فيه أنت وأصدقاؤك. اختر قالباً للبدء:</p>
            <button
              type="button"
              data-testid="server-template-custom"
              class="flex items-center gap-3 rounded-lg border border-line-strong p-3 text-start hover:bg-surface-3"
              onClick={() => pick('قورفلي الخاص')}
            >
              <span class="text-2xl">🎨</span> إنشاء قورفل مخصص
            </button>
            <p class="text-xs font-semibold text-fg-3">البدء من نموذج جاهز</p>
            <For each={TEMPLATES}>
              {(t) => (
                <button
                  type="button"
                  class="flex items-center gap-3 rounded-lg border border-line-strong p-3 text-start hover:bg-surface-3"
                  onClick={() => pick(t.preset)}
                >
                  <span class="text-2xl">{t.icon}</span> {t.label}
                </button>
              )}
            </For>
            <div class="mt-2 flex flex-col items-center gap-2 border-t border-line pt-4">
              <p class="text-sm text-fg-3">لديك كود دعوة مسبقاً؟</p>
              <Button data-testid="server-modal-to-join" onclick={() => setStep('join')}>
                الانضمام إلى قورفل بكود دعوة
              </Button>
            </div>
          </Match>
          <Match when={step() === 'name_input'}>
            <form class="flex flex-col gap-3" onSubmit={(e) => void run(e, createServerFromForm)}>
              <h2 class="text-xl font-semibold">تخصيص قورفلك الجديد</h2>
              <p class="text-sm text-fg-3">اختر اسماً لقورفلك الجديد، يمكنك تغييره في أي وقت لاحقاً.</p>
              <label class="text-sm font-medium" for="new-server-name">
                اسم القورفل
              </label>
              <input
                id="new-server-name"
                class={field}
                dir="auto"
                placeholder="مثال: ديوانية الألعاب"
                data-testid="server-name-input"
                value={navStore.newServerName}
                onInput={(e) => setNavStore('newServerName', e.currentTarget.value)}
              />
              <div class="flex justify-between gap-2">
                <Button onclick={() => setStep('templates')}>رجوع</Button>
                <button
                  type="submit"
                  data-testid="server-create-submit"
                  disabled={busy()}
                  class="inline-flex h-9 items-center gap-2 rounded-md bg-accent px-4 text-sm font-medium text-white disabled:opacity-60"
                >
                  <Show when={busy()} fallback="إنشاء القورفل الآن">
                    <Spinner /> جاري الإنشاء...
                  </Show>
                </button>
              </div>
            </form>
          </Match>
          <Match when={step() === 'join'}>
            <form class="flex flex-col gap-3" onSubmit={(e) => void run(e, joinServerByInvite)}>
              <h2 class="text-xl font-semibold">الانضمام إلى قورفل بكود دعوة</h2>
              <p class="text-sm text-fg-3">أدخل كود الدعوة أو الرابط الذي أرسله لك صديقك.</p>
              <label class="text-sm font-medium" for="invite-code-input">
                كود الدعوة أو الرابط
              </label>
              <input
                id="invite-code-input"
                class={`${field} font-mono`}
                dir="ltr"
                placeholder="qorvel://invite/xxxxxx أو الكود المباشر"
                data-testid="invite-code-input"
                value={navStore.inviteInputCode}
                onInput={(e) => setNavStore('inviteInputCode', e.currentTarget.value)}
              />
              <div class="flex justify-between gap-2">
                <Button onclick={() => setStep('templates')}>رجوع</Button>
                <button
                  type="submit"
                  data-testid="invite-join-submit"
                  disabled={busy()}
                  class="inline-flex h-9 items-center gap-2 rounded-md bg-accent px-4 text-sm font-medium text-white disabled:opacity-60"
                >
                  <Show when={busy()} fallback="انضمام للقورفل">
                    <Spinner /> جاري الانضمام...
                  </Show>
                </button>
              </div>
            </form>
          </Match>
        </Switch>
        <div class="flex justify-center">
          <Button variant="ghost" onclick={close}>
            إغلاق
          </Button>
        </div>
      </div>
    </Modal>
  );
}
