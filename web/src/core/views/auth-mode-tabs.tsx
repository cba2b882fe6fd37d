import { dict } from '../stores/ui';

/** Sign in or register. */
export function AuthModeTabs(props: { register: boolean; onMode: (mode: 'register' | 'login') => void }) {
  return (
    <div class="grid grid-cols-2 gap-1 rounded-lg bg-surface-1 p-1" role="tablist">
      <button
        type="button"
        role="tab"
        aria-selected={!props.register}
        data-testid="auth-tab-login"
        class={`h-9 rounded-md text-sm ${!props.register ? 'bg-accent text-white' : 'text-fg-2'}`}
        onClick={() => props.onMode('login')}
      >
        {dict().loginTab}
      </button>
      <button
        type="button"
        role="tab"
        aria-selected={props.register}
        data-testid="auth-tab-register"
        class={`h-9 rounded-md text-sm ${props.register ? 'bg-accent text-white' : 'text-fg-2'}`}
        onClick={() => props.onMode('register')}
      >
        {dict().registerTab}
      </button>
    </div>
  );
}
