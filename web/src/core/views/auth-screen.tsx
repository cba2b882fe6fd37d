import { createSignal, onCleanup, onMount, Show } from 'solid-js';
import { dict, dir, uiStore, setUiStore } from '../stores/ui';
import { AVATAR_COLORS, setUserStore, userStore } from '../stores/user';
import { submitAuthForm } from '../auth';
import { Spinner } from '../ui/primitives';
import { isDesktopHost } from '../native';
import { WindowControls } from './title-bar';
import { FIELD_CLASS, FIELD_ORDER, FieldError, invalid, validateAuthForm, type FieldErrors } from './auth-fields';
import { AuthIntro } from './auth-intro';
import { AuthModeTabs } from './auth-mode-tabs';
import { RegisterConsents } from './register-consents';
import { RegisterProfile } from './register-profile';

/** What the form held goes with the screen: a later visit starts empty. */
function resetAuthForm(): void {
  setUserStore({
    authUsername: '',
    authDisplayName: '',
    authPassword: '',
    authAvatarColor: AVATAR_COLORS[0],
    authBirthDate: '',
    authAgeConfirmed: false,
    authParentalConsentConfirmed: false,
    authTermsAccepted: false,
    authPrivacyAccepted: false,
  });
}

export default function AuthScreen() {
  const register = () => userStore.authMode === 'register';
  const [errors, setErrors] = createSignal<FieldErrors>({});
  // Once a submit was refused, the messages follow the fields as they change.
  const [checked, setChecked] = createSignal(false);
  let form: HTMLFormElement | undefined;
  let username: HTMLInputElement | undefined;
  const setMode = (mode: 'register' | 'login') => {
    setUserStore('authMode', mode);
    setUiStore('errorMessage', '');
    setErrors({});
    setChecked(false);
  };
  const set = (patch: Partial<typeof userStore>) => {
    setUserStore(patch);
    if (checked()) setErrors(validateAuthForm());
  };
  const onSubmit = (e: Event) => {
    e.preventDefault();
    const found = validateAuthForm();
    setErrors(found);
    setChecked(true);
    const first = FIELD_ORDER.find((f) => found[f]);
    if (first) {
      form?.querySelector<HTMLElement>(`[data-field="${first}"]`)?.focus();
      return;
    }
    setChecked(false);
    void submitAuthForm(e);
  };
  onMount(() => username?.focus());
  onCleanup(resetAuthForm);
  const field = FIELD_CLASS;
  return (
    <div dir={dir()} class="flex h-full w-full overflow-hidden bg-surface-0" data-testid="auth-screen">
      <AuthIntro />
      <section class={`flex min-w-0 flex-1 flex-col items-center overflow-y-auto px-6 pb-6 ${isDesktopHost() ? '' : 'pt-6'}`}>
        {/* The window has no frame: on this screen the strip moves it and holds its buttons. */}
        <Show when={isDesktopHost()}>
          <div
            data-qorvel-drag-region
            data-testid="auth-window-strip"
            class="sticky top-0 z-10 -mx-6 flex h-[var(--window-chrome)] shrink-0 justify-end self-stretch bg-surface-0"
          >
            <WindowControls />
          </div>
        </Show>
        {/* my-auto centres the form yet lets a tall form scroll from its top */}
        <form ref={form} novalidate class="my-auto flex w-full max-w-md flex-col gap-4" onSubmit={onSubmit} data-testid="auth-form">
          <div>
            <h2 class="text-2xl font-bold">{register() ? 'إنشاء حساب جديد' : 'تسجيل الدخول'}</h2>
            <p class="text-sm text-fg-3">{register() ? 'انضم لمجتمعات قورفل وابدأ المحادثة الآن' : 'أهلاً بك مجدداً، سجّل دخولك للمتابعة'}</p>
          </div>
          <AuthModeTabs register={register()} onMode={setMode} />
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
              ref={username}
              class={`${field} font-mono`}
              dir="ltr"
              placeholder="ksa_gamer"
              required
              autocomplete="username"
              data-testid="auth-username"
              data-field="username"
              {...invalid(errors(), 'username')}
              value={userStore.authUsername}
              onInput={(e) => set({ authUsername: e.currentTarget.value })}
            />
            <FieldError field="username" errors={errors()} />
          </label>
          <Show when={register()}>
            <RegisterProfile />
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
              data-field="password"
              {...invalid(errors(), 'password')}
              value={userStore.authPassword}
              onInput={(e) => set({ authPassword: e.currentTarget.value })}
            />
            <FieldError field="password" errors={errors()} />
          </label>
          <Show when={register()}>
            <RegisterConsents errors={errors()} set={set} />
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
