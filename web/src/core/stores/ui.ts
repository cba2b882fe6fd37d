// Language, messages, the core's dialog flags and reading preferences.
import { createStore } from 'solid-js/store';
import { uiDictionary, type Dict } from '../i18n';

export type Locale = 'ar' | 'en';

function initialUi() {
  return {
    locale: 'ar' as Locale,
    errorMessage: '',
    infoMessage: '',
    showUserSettingsModal: false,
    settingsTab: 'profile',
    density: 'cozy' as 'cozy' | 'compact',
    uiScale: 100,
    perMessageDir: false,
    useArabicIndicDigits: true,
    showCommandPalette: false,
    /** Pixels at the window's bottom held by a bar of controls (the call's); floating notices stay above them. */
    reservedBottom: 0,
  };
}

const [state, setUiStore] = createStore(initialUi());

export { state as uiStore, setUiStore };

export function resetUiStore(): void {
  setUiStore(initialUi());
}

export const dict = (): Dict => uiDictionary[state.locale];
export const dir = (): 'rtl' | 'ltr' => (state.locale === 'ar' ? 'rtl' : 'ltr');

function applyDocumentLocale(): void {
  if (typeof document === 'undefined') return;
  document.documentElement.lang = state.locale;
  document.documentElement.dir = dir();
}

export function toggleLocale(): void {
  setUiStore('locale', state.locale === 'ar' ? 'en' : 'ar');
  applyDocumentLocale();
}

export function setUiScale(percent: number): void {
  const n = Number.isFinite(percent) ? percent : 100;
  const scale = Math.min(125, Math.max(90, n));
  setUiStore('uiScale', scale);
  if (typeof document !== 'undefined') document.documentElement.style.fontSize = `${(16 * scale) / 100}px`;
}

// Making a formatter costs far more than using one: one per locale.
const timeFormats = new Map<string, Intl.DateTimeFormat>();
function timeFormat(locale: string): Intl.DateTimeFormat {
  let f = timeFormats.get(locale);
  if (!f) timeFormats.set(locale, (f = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', hour12: true })));
  return f;
}

export function formatMessageTime(time: string | number | Date | null | undefined): string {
  try {
    if (time == null || time === '') return '';
    const d = time instanceof Date ? time : new Date(time);
    if (Number.isNaN(d.getTime())) return '';
    if (state.locale === 'ar') return timeFormat(state.useArabicIndicDigits ? 'ar-SA-u-nu-arab' : 'ar-SA-u-nu-latn').format(d);
    return timeFormat('en-US').format(d);
  } catch {
    return '';
  }
}
