// The sign-in and registration form's own checks, and its fields' error lines and check boxes.
import { Show } from 'solid-js';
import { uiStore } from '../stores/ui';
import { userStore } from '../stores/user';
import { ageFromBirthDate, MIN_AGE, TEXT_AGE_REQUIRED, TEXT_BAD_BIRTH_DATE, TEXT_TOO_YOUNG } from '../auth';

export const FIELD_CLASS = 'min-h-10 w-full rounded-md border border-line-strong bg-surface-1 px-3 text-fg outline-none focus:border-accent';

export type Field = 'username' | 'password' | 'birthDate' | 'age' | 'terms' | 'privacy';
export type FieldErrors = Partial<Record<Field, string>>;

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

export const FIELD_ORDER: Field[] = ['username', 'password', 'birthDate', 'age', 'terms', 'privacy'];

export function FieldError(props: { field: Field; errors: FieldErrors }) {
  return (
    <Show when={props.errors[props.field]}>
      <p id={`auth-${props.field}-error`} data-testid={`auth-${props.field}-error`} class="text-xs text-danger">
        {props.errors[props.field]}
      </p>
    </Show>
  );
}

export const invalid = (errors: FieldErrors, field: Field) =>
  errors[field] ? { 'aria-invalid': 'true' as const, 'aria-describedby': `auth-${field}-error` } : {};

export function Check(props: { checked: boolean; onChange: (v: boolean) => void; field?: Field; errors: FieldErrors; testid: string; children: unknown }) {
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
