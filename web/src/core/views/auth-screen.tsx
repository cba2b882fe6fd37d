import { createSignal, For, onCleanup, onMount, Show } from 'solid-js';
import { dict, dir, uiStore, setUiStore } from '../stores/ui';
import { AVATAR_COLORS, setUserStore, userStore } from '../stores/user';
import { ageFromBirthDate, MIN_AGE, submitAuthForm, TEXT_AGE_REQUIRED, TEXT_BAD_BIRTH_DATE, TEXT_TOO_YOUNG } from '../auth';
import { Spinner, SwatchGroup } from '../ui/primitives';
import { isDesktopHost } from '../native';
import { WindowControls } from './title-bar';

const POINTS: Array<[string, string]> = [
  ['أداء استثنائي وخفيف', 'استهلاك اقتصادي للذاكرة والمعالج'],
  ['بث شاشة ومشاركة فورية', 'بث عالي الدقة وسلس للألعاب والتطبيقات'],
  ['أمان وخصوصية تامة', 'اتصال مشفر ومباشر مع الغرف'],
];

type Field = 'username' | 'password' | 'birthDate' | 'age' | 'terms' | 'privacy';
type FieldErrors = Partial<Record<Field, string>>;

const MESSAGES = {
  ar: {
    username: 'أدخل اسم المستخدم.',
    password: 'أدخل كلمة المرور.',
    terms: 'يجب الموافقة على شروط الاستخدام لإنشاء حساب.',
    privacy: 'يجب الموافقة على سياسة الخصوصية لإنشاء حساب.',
    age: TEXT_AGE_REQUIRED,
    badDate: TEXT_BAD_BIRTH_DATE,
    tooYoung: TEXT_TOO_YOUNG,
  },
  en: {
    username: 'Enter your username.',
    password: 'Enter your password.',
    terms: 'You must accept the terms of use to create an account.',
    privacy: 'You must accept the privacy policy to create an account.',
    age: `Confirm that you are ${MIN_AGE} or older.`,
    badDate: 'The birth date is not a valid date.',
    tooYoung: `You are under the minimum age to register (${MIN_AGE}).`,
  },
};

/** The form's own checks, in the order of its fields; the first message of each field. */
export function validateAuthForm(): FieldErrors {
  const u = userStore;
  const t = MESSAGES[uiStore.locale];
  const errors: FieldErrors = {};
  if (!u.authUsername.trim()) errors.username = t.username;
  if (!u.authPassword) errors.password = t.password;
  if (u.authMode === 'register') {
    const birthDate = u.authBirthDate.trim();
    if (birthDate) {
      const age = ageFromBirthDate(birthDate);
      if (age === null) errors.birthDate = t.badDate;
      else if (age < MIN_AGE) errors.birthDate = t.tooYoung;
    } else if (!u.authAgeConfirmed) {
      errors.age = t.age;
    }
    if (!u.authTermsAccepted) errors.terms = t.terms;
    if (!u.authPrivacyAccepted) errors.privacy = t.privacy;
  }
  return errors;
}

const FIELD_ORDER: Field[] = ['username', 'password', 'birthDate', 'age', 'terms', 'privacy'];

function FieldError(props: { field: Field; errors: FieldErrors }) {
  return (
    <Show when={props.errors[props.field]}>
      <p id={`auth-${props.field}-error`} data-testid={`auth-${props.field}-error`} class="text-xs text-danger">
        {props.errors[props.field]}
      </p>
    </Show>
  );
}

const invalid = (errors: FieldErrors, field: Field) =>
  errors[field] ? { 'aria-invalid': 'true' as const, 'aria-describedby': `auth-${field}-error` } : {};

function Check(props: {
  checked: boolean;
  onChange: (v: boolean) => void;
  field?: Field;
  errors: FieldErrors;
  testid: string;
  children: unknown;
}) {
  return (
    <div class="flex flex-col gap-1">
      <label class="flex items-start gap-2 text-sm text-fg-2">
        <input
          type="checkbox"
          class="mt-1 accent-accent"
          checked={props.checked}
          data-testid={props.testid}
          data-field={props.field}
          {...(props.field ? invalid(props.errors, props.field) : {})}
          onChange={(e) => props.onChange(e.currentTarget.checked)}
        />
        <span>{props.children as never}</span>
      </label>
      <Show when={props.field}>{(field) => <FieldError field={field()} errors={props.errors} />}</Show>
    </div>
  );
}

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
  const field = 'min-h-10 w-full rounded-md border border-line-strong bg-surface-1 px-3 text-fg outline-none focus:border-accent';
  return (
    <div dir={dir()} class="flex h-full w-full overflow-hidden bg-surface-0" data-testid="auth-screen">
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
        <form
          ref={form}
          novalidate
          class="my-auto flex w-full max-w-md flex-col gap-4"
          onSubmit={onSubmit}
          data-testid="auth-form"
        >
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
              <SwatchGroup
                label="لون الأفاتار"
                data-testid="auth-avatar-colors"
                options={AVATAR_COLORS}
                value={userStore.authAvatarColor}
                onChange={(color) => setUserStore('authAvatarColor', color)}
                optionLabel={(color) => `لون ${color}`}
                swatchStyle={(color) => ({ 'background-color': color })}
              />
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
              data-field="password"
              {...invalid(errors(), 'password')}
              value={userStore.authPassword}
              onInput={(e) => set({ authPassword: e.currentTarget.value })}
            />
            <FieldError field="password" errors={errors()} />
          </label>
          <Show when={register()}>
            <label class="flex flex-col gap-1 text-sm text-fg-2">
              تاريخ الميلاد (الحد الأدنى للعمر: 16 عاماً)
              <input
                class={field}
                type="date"
                data-testid="auth-birthdate"
                data-field="birthDate"
                {...invalid(errors(), 'birthDate')}
                value={userStore.authBirthDate}
                onInput={(e) => set({ authBirthDate: e.currentTarget.value })}
              />
              <FieldError field="birthDate" errors={errors()} />
            </label>
            <Check
              testid="auth-age-confirm"
              field="age"
              errors={errors()}
              checked={userStore.authAgeConfirmed}
              onChange={(v) => set({ authAgeConfirmed: v })}
            >
              {dict().ageConfirmLabel}
            </Check>
            <Check
              testid="auth-parental"
              errors={errors()}
              checked={userStore.authParentalConsentConfirmed}
              onChange={(v) => setUserStore('authParentalConsentConfirmed', v)}
            >
              إذا كان عمري بين 16 و17 عاماً، أقر بحصولي على موافقة ولي الأمر لاستخدام المنصة
            </Check>
            <Check
              testid="auth-terms"
              field="terms"
              errors={errors()}
              checked={userStore.authTermsAccepted}
              onChange={(v) => set({ authTermsAccepted: v })}
            >
              <>
                أوافق صراحةً على <b>شروط الاستخدام</b> وإرشادات المجتمع
              </>
            </Check>
            <Check
              testid="auth-privacy"
              field="privacy"
              errors={errors()}
              checked={userStore.authPrivacyAccepted}
              onChange={(v) => set({ authPrivacyAccepted: v })}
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
