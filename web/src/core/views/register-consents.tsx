import { dict } from '../stores/ui';
import { setUserStore, userStore } from '../stores/user';
import { Check, FIELD_CLASS, FieldError, invalid, type FieldErrors } from './auth-fields';

/** What registering asks besides the account: the birth date or the age, the guardian's consent, the terms and the privacy policy. */
export function RegisterConsents(props: { errors: FieldErrors; set: (patch: Partial<typeof userStore>) => void }) {
  return (
    <>
      <label class="flex flex-col gap-1 text-sm text-fg-2">
        تاريخ الميلاد (الحد الأدنى للعمر: 16 عاماً)
        <input
          class={FIELD_CLASS}
          type="date"
          data-testid="auth-birthdate"
          data-field="birthDate"
          {...invalid(props.errors, 'birthDate')}
          value={userStore.authBirthDate}
          onInput={(e) => props.set({ authBirthDate: e.currentTarget.value })}
        />
        <FieldError field="birthDate" errors={props.errors} />
      </label>
      <Check
        testid="auth-age-confirm"
        field="age"
        errors={props.errors}
        checked={userStore.authAgeConfirmed}
        onChange={(v) => props.set({ authAgeConfirmed: v })}
      >
        {dict().ageConfirmLabel}
      </Check>
      <Check
        testid="auth-parental"
        errors={props.errors}
        checked={userStore.authParentalConsentConfirmed}
        onChange={(v) => setUserStore('authParentalConsentConfirmed', v)}
      >
        إذا كان عمري بين 16 و17 عاماً، أقر بحصولي على موافقة ولي الأمر لاستخدام المنصة
      </Check>
      <Check
        testid="auth-terms"
        field="terms"
        errors={props.errors}
        checked={userStore.authTermsAccepted}
        onChange={(v) => props.set({ authTermsAccepted: v })}
      >
        <>
          أوافق صراحةً على <b>شروط الاستخدام</b> وإرشادات المجتمع
        </>
      </Check>
      <Check
        testid="auth-privacy"
        field="privacy"
        errors={props.errors}
        checked={userStore.authPrivacyAccepted}
        onChange={(v) => props.set({ authPrivacyAccepted: v })}
      >
        <>
          أوافق صراحةً على <b>سياسة الخصوصية</b> ومعالجة بياناتي وفق نظام حماية البيانات الشخصية (PDPL)
        </>
      </Check>
    </>
  );
}
