import { For, Show } from 'solid-js';
import { dict, uiStore, setUiStore } from '../stores/ui';
import { AVATAR_COLORS, setUserStore, userStore } from '../stores/user';
import { submitAuthForm } from '../auth';
import { Spinner } from '../ui/primitives';
import { isDesktopHost } from '../native';
import { WindowControls } from './TitleBar';

const POINTS: Array<[string, string]> = [
  ['أداء استثنائي وخفيف', 'استهلاك اقتصادي للذاكرة والمعالج'],
  ['بث شاشة ومشاركة فورية', 'بث عالي الدقة وسلس للألعاب والتطبيقات'],
  ['أمان وخصوصية تامة', 'اتصال مشفر ومباشر مع الغرف'],
];

function Check(props: { checked: boolean; onChange: (v: boolean) => void; required?: boolean; testid: string; children: unknown }) {
  return (
    <label class="flex items-start gap-2 text-sm text-fg-2">
      <input
        type="checkbox"
        class="mt-1 accent-accent"
        checked={props.checked}
        required={props.required}
        data-testid={props.testid}
        onChange={(e) => props.onChange(e.currentTarget.checked)}
      />
      <span>{props.children as never}</span>
    </label>
  );
}

export default function AuthScreen() {
  const register = () => userStore.authMode === 'register';
  const setMode = (mode: 'register' | 'login') => {
    setUserStore('authMode', mode);
    setUiStore('errorMessage', '');
  };
  const field = 'h-10 w-full rounded-md border border-line-strong bg-surface-1 px-3 text-fg outline-none focus:border-accent';
  return (
    <div dir="rtl" class="flex h-full w-full overflow-hidden bg-surface-0" data-testid="auth-screen">
      <section
        data-qorvel-drag-region
        class="hidden w-5/12 flex-col justify-between gap-6 overflow-y-auto bg-gradient-to-br from-accent/30 to-surface-1 p-10 md:flex"
      >
        <div class="flex flex-col gap-4">
          <span class="w-fit rounded-full bg-accent/20 px-3 py-1 text-xs text-accent-soft">منصة المحادثة والتواصل</span>
          <h1 class="text-3xl font-bold">قُورْفِل — Qorvel</h1>
          <p class="text-fg-2">تواصل صوتي ومرئي فائق السرعة وخفيف على موارد جهازك، بدقة عالية وتقنيات حديثة.</p>
          <ul class="mt-4 flex flex-col gap-4">
            <For each={POINTS}>
              {([title, sub]) => (
                <li class="flex flex-col">
                  <span class="font-semibold">{title}</span>
                  <span class="text-sm text-fg-3">{sub}</span>
                </li>
              )}
            </For>
          </ul>
        </div>
        <p class="text-xs text-fg-3">قورفل — مصمم للمجتمعات العربية</p>
      </section>
      <section class={`flex min-w-0 flex-1 flex-col items-center overflow-y-auto px-6 pb-6 ${isDesktopHost() ? '' : 'pt-6'}`}>
        {/* The window has no frame: on this screen the strip moves it and holds its buttons. */}
        <Show when={isDesktopHost()}>
          <div
            data-qorvel-drag-region
            data-testid="auth-window-strip"
            class="sticky top-0 z-10 -mx-6 flex h-9 shrink-0 justify-end self-stretch bg-surface-0"
          >
            <WindowControls />
          </div>
        </Show>
        {/* my-auto centres the form yet lets a tall form scroll from its top */}
        <form class="my-auto flex w-full max-w-md flex-col gap-4" onSubmit={(e) => void submitAuthForm(e)} data-testid="auth-form">
          <div>
            <h2 class="text-2xl font-bold">{register() ? 'إنشاء حساب جديد' : 'تسجيل الدخول'}</h2>
            <p class="text-sm text-fg-3">
              {register() ? 'انضم لمجتمعات قورفل وابدأ المحادثة الآن' : 'أهلاً بك مجدداً، سجّل دخولك للمتابعة'}
            </p>
          </div>
          <div class="grid grid-cols-2 gap-1 rounded-lg bg-surface-1 p-1" role="tablist">
            <button
              type="button"
              role="tab"
              aria-selected={!register()}
              data-testid="auth-tab-login"
              class={`h-9 rounded-md text-sm ${!register() ? 'bg-accent text-white' : 'text-fg-2'}`}
              onClick={() => setMode('login')}
            >
              {dict().loginTab}
            </button>
            <button
              type="button"
              role="tab"
              aria-selected={register()}
              data-testid="auth-tab-register"
              class={`h-9 rounded-md text-sm ${register() ? 'bg-accent text-white' : 'text-fg-2'}`}
              onClick={() => setMode('register')}
            >
              {dict().registerTab}
            </button>
          </div>
          <Show when={uiStore.errorMessage}>
            <div role="alert" data-testid="auth-error" class="rounded-md border border-danger/40 bg-danger/15 px-3 py-2 text-sm text-danger">
              {uiStore.errorMessage}
            </div>
          </Show>
          <Show when={uiStore.infoMessage}>
            <div data-testid="auth-info" class="rounded-md border border-ok/40 bg-ok/15 px-3 py-2 text-sm text-ok">
              {uiStore.infoMessage}
            </div>
          </Show>
          <label class="flex flex-col gap-1 text-sm text-fg-2">
            {dict().usernameLabel}
            <input
              class={`${field} font-mono`}
              dir="ltr"
              placeholder="ksa_gamer"
              required
              autocomplete="username"
              data-testid="auth-username"
              value={userStore.authUsername}
              onInput={(e) => setUserStore('authUsername', e.currentTarget.value)}
            />
          </label>
          <Show when={register()}>
            <label class="flex flex-col gap-1 text-sm text-fg-2">
              {dict().displayNameLabel}
              <input
                class={field}
                data-testid="auth-display-name"
                value={userStore.authDisplayName}
                onInput={(e) => setUserStore('authDisplayName', e.currentTarget.value)}
              />
            </label>
            <div class="flex flex-col gap-2 text-sm text-fg-2">
              <span>لون الأفاتار</span>
              <div class="flex flex-wrap gap-2">
                <For each={AVATAR_COLORS}>
                  {(color) => (
                    <button
                      type="button"
                      aria-label={`لون ${color}`}
                      title={`لون ${color}`}
                      class="h-7 w-7 rounded-full"
                      classList={{ 'ring-2 ring-white ring-offset-2 ring-offset-surface-0': userStore.authAvatarColor === color }}
                      style={{ 'background-color': color }}
                      onClick={() => setUserStore('authAvatarColor', color)}
                    />
                  )}
                </For>
              </div>
            </div>
          </Show>
          <label class="flex flex-col gap-1 text-sm text-fg-2">
            {dict().passwordLabel}
            <input
              class={field}
              type="password"
              dir="ltr"
              placeholder="••••••••"
              required
              autocomplete={register() ? 'new-password' : 'current-password'}
              data-testid="auth-password"
              value={userStore.authPassword}
              onInput={(e) => setUserStore('authPassword', e.currentTarget.value)}
            />
          </label>
          <Show when={register()}>
            <label class="flex flex-col gap-1 text-sm text-fg-2">
              تاريخ الميلاد (الحد الأدنى للعمر: 16 عاماً)
              <input
                class={field}
                type="date"
                data-testid="auth-birthdate"
                value={userStore.authBirthDate}
                onInput={(e) => setUserStore('authBirthDate', e.currentTarget.value)}
              />
            </label>
            <Check testid="auth-age-confirm" checked={userStore.authAgeConfirmed} onChange={(v) => setUserStore('authAgeConfirmed', v)}>
              {dict().ageConfirmLabel}
            </Check>
            <Check
              testid="auth-parental"
              checked={userStore.authParentalConsentConfirmed}
              onChange={(v) => setUserStore('authParentalConsentConfirmed', v)}
            >
              إذا كان عمري بين 16 و17 عاماً، أقر بحصولي على موافقة ولي الأمر لاستخدام المنصة
            </Check>
            <Check testid="auth-terms" required checked={userStore.authTermsAccepted} onChange={(v) => setUserStore('authTermsAccepted', v)}>
              <>
                أوافق صراحةً على <b>شروط الاستخدام</b> وإرشادات المجتمع
              </>
            </Check>
            <Check
              testid="auth-privacy"
              required
              checked={userStore.authPrivacyAccepted}
              onChange={(v) => setUserStore('authPrivacyAccepted', v)}
            >
              <>
                أوافق صراحةً على <b>سياسة الخصوصية</b> ومعالجة بياناتي وفق نظام حماية البيانات الشخصية (PDPL)
              </>
            </Check>
          </Show>
          <button
            type="submit"
            data-testid="auth-submit"
            disabled={userStore.authBusy}
            aria-busy={userStore.authBusy ? 'true' : undefined}
            class="flex h-11 w-full items-center justify-center gap-2 rounded-md bg-accent font-semibold text-white hover:bg-accent-hover disabled:opacity-60"
          >
            <Show when={userStore.authBusy}>
              <Spinner />
            </Show>
            {register() ? dict().registerSubmitBtn : dict().loginSubmitBtn}
          </button>
        </form>
      </section>
    </div>
  );
}
