// UI primitives shared by every view.
import { createEffect, For, onCleanup, Show, type ParentProps } from 'solid-js';
import { Portal } from 'solid-js/web';
import { avatarLook, type AvatarLook } from './safe';
import { trapFocus } from './focus';

export const AVATAR_SIZES = { xs: 20, sm: 28, md: 36, lg: 48, xl: 64, '2xl': 80 } as const;
export type AvatarSize = keyof typeof AVATAR_SIZES;
const imageOf = (l: AvatarLook) => ('image' in l ? l.image : null);
const faceOf = (l: AvatarLook) => ('image' in l ? null : l);

const STATUS_COLORS: Record<string, string> = {
  online: 'bg-ok',
  idle: 'bg-gold',
  dnd: 'bg-danger',
  offline: 'bg-fg-3',
  invisible: 'bg-fg-3',
};

export function Avatar(props: {
  src?: string | null;
  name?: string | null;
  size?: AvatarSize;
  status?: 'online' | 'idle' | 'dnd' | 'offline' | 'invisible';
  speaking?: boolean;
}) {
  const px = () => AVATAR_SIZES[props.size ?? 'md'];
  const dot = () => Math.max(8, Math.round(px() * 0.3));
  const look = () => avatarLook(props.src, props.name);
  return (
    <span
      class="relative inline-flex shrink-0 rounded-full"
      classList={{ 'ring-2 ring-ok': !!props.speaking }}
      style={{ width: `${px()}px`, height: `${px()}px` }}
    >
      <Show
        when={imageOf(look())}
        fallback={
          <span
            class="flex h-full w-full items-center justify-center rounded-full font-semibold text-white"
            style={{
              'background-color': faceOf(look())?.color,
              'font-size': `${Math.round(px() * 0.44)}px`,
            }}
          >
            {faceOf(look())?.initial}
          </span>
        }
      >
        {(src) => <img src={src()} alt={props.name || 'Avatar'} loading="lazy" class="h-full w-full rounded-full object-cover" />}
      </Show>
      <Show when={props.status}>
        <span
          data-status={props.status}
          class={`absolute bottom-0 end-0 rounded-full ring-2 ring-[var(--ring,#1e1f22)] ${STATUS_COLORS[props.status ?? 'offline']}`}
          style={{ width: `${dot()}px`, height: `${dot()}px` }}
        />
      </Show>
    </span>
  );
}

export function Spinner(props: { class?: string }) {
  return <span aria-hidden="true" class={`inline-block h-4 w-4 animate-spin rounded-full border-2 border-current border-t-transparent ${props.class ?? ''}`} />;
}

const BUTTON_VARIANTS = {
  primary: 'bg-accent text-white hover:bg-accent-hover',
  secondary: 'bg-surface-3 text-fg hover:bg-surface-4',
  ghost: 'bg-transparent text-fg-2 hover:bg-surface-3 hover:text-fg',
  danger: 'bg-danger text-white hover:bg-danger-hover',
  success: 'bg-ok text-white hover:bg-ok-hover',
  outline: 'border border-line-strong bg-transparent text-fg hover:bg-surface-3',
} as const;
const BUTTON_SIZES = { sm: 'h-8 px-3 text-sm', md: 'h-9 px-4 text-sm', lg: 'h-11 px-5 text-base', icon: 'h-9 w-9' } as const;

export function Button(
  props: ParentProps<{
    variant?: keyof typeof BUTTON_VARIANTS;
    size?: keyof typeof BUTTON_SIZES;
    type?: 'button' | 'submit' | 'reset';
    disabled?: boolean;
    loading?: boolean;
    title?: string;
    class?: string;
    onclick?: (e: MouseEvent) => void;
    'data-testid'?: string;
  }>,
) {
  return (
    <button
      type={props.type ?? 'button'}
      title={props.title}
      data-testid={props['data-testid']}
      disabled={props.disabled || props.loading}
      aria-busy={props.loading ? 'true' : undefined}
      onClick={(e) => props.onclick?.(e)}
      class={`inline-flex items-center justify-center gap-2 rounded-md font-medium transition-colors disabled:cursor-not-allowed disabled:opacity-60 ${
        BUTTON_VARIANTS[props.variant ?? 'secondary']
      } ${BUTTON_SIZES[props.size ?? 'md']} ${props.class ?? ''}`}
    >
      <Show when={props.loading}>
        <Spinner />
      </Show>
      {props.children}
    </button>
  );
}

const ICON_SIZES = { sm: 'h-7 w-7', md: 'h-8 w-8', lg: 'h-10 w-10' } as const;

export function IconButton(
  props: ParentProps<{
    title: string;
    active?: boolean;
    danger?: boolean;
    success?: boolean;
    disabled?: boolean;
    size?: keyof typeof ICON_SIZES;
    class?: string;
    onclick?: (e: MouseEvent) => void;
    'data-testid'?: string;
  }>,
) {
  return (
    <button
      type="button"
      title={props.title}
      aria-label={props.title}
      aria-pressed={props.active === undefined ? undefined : props.active}
      disabled={props.disabled}
      data-testid={props['data-testid']}
      onClick={(e) => props.onclick?.(e)}
      class={`inline-flex items-center justify-center rounded-md transition-colors disabled:opacity-50 ${ICON_SIZES[props.size ?? 'md']} ${
        props.danger
          ? 'text-danger hover:bg-danger/15'
          : props.success
            ? 'text-ok hover:bg-ok/15'
            : props.active
              ? 'bg-surface-4 text-fg'
              : 'text-fg-2 hover:bg-surface-3 hover:text-fg'
      } ${props.class ?? ''}`}
    >
      {props.children}
    </button>
  );
}

export function Input(props: {
  id?: string;
  label?: string;
  value?: string;
  onInput?: (value: string) => void;
  placeholder?: string;
  type?: string;
  error?: string;
  mono?: boolean;
  disabled?: boolean;
  readonly?: boolean;
  required?: boolean;
  autocomplete?: string;
  name?: string;
  onchange?: (e: Event) => void;
  onkeydown?: (e: KeyboardEvent) => void;
  'data-testid'?: string;
}) {
  const errorId = () => (props.id ? `${props.id}-error` : undefined);
  return (
    <div class="flex flex-col gap-1">
      <Show when={props.label}>
        <label for={props.id} class="text-sm font-medium text-fg-2">
          {props.label}
        </label>
      </Show>
      <input
        id={props.id}
        name={props.name}
        type={props.type ?? 'text'}
        value={props.value ?? ''}
        placeholder={props.placeholder}
        disabled={props.disabled}
        readOnly={props.readonly}
        required={props.required}
        autocomplete={props.autocomplete}
        data-testid={props['data-testid']}
        aria-invalid={props.error ? 'true' : undefined}
        aria-describedby={props.error ? errorId() : undefined}
        onInput={(e) => props.onInput?.(e.currentTarget.value)}
        onChange={(e) => props.onchange?.(e)}
        onKeyDown={(e) => props.onkeydown?.(e)}
        class={`min-h-10 rounded-md border bg-surface-1 px-3 text-fg outline-none focus:border-accent select-text ${
          props.error ? 'border-danger' : 'border-line-strong'
        } ${props.mono ? 'font-mono' : ''}`}
      />
      <Show when={props.error}>
        <p id={errorId()} class="text-xs text-danger">
          {props.error}
        </p>
      </Show>
    </div>
  );
}

const BADGE_VARIANTS: Record<string, string> = {
  brand: 'bg-accent/20 text-accent-soft',
  accent: 'bg-accent/20 text-accent-soft',
  success: 'bg-ok/20 text-ok',
  ok: 'bg-ok/20 text-ok',
  danger: 'bg-danger/20 text-danger',
  warning: 'bg-gold/20 text-gold',
  gold: 'bg-gold/20 text-gold',
  muted: 'bg-surface-4 text-fg-3',
};

export function Badge(props: ParentProps<{ variant?: string; pulse?: boolean }>) {
  return (
    <span
      class={`inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium ${BADGE_VARIANTS[props.variant ?? 'brand'] ?? BADGE_VARIANTS.brand}`}
      classList={{ 'animate-pulse': !!props.pulse }}
    >
      {props.children}
    </span>
  );
}

const MODAL_WIDTHS = { sm: 'max-w-sm', md: 'max-w-md', lg: 'max-w-lg', xl: 'max-w-xl', '2xl': 'max-w-2xl' } as const;

function randomId(): string {
  let s = '';
  for (let i = 0; i < 6; i++) s += Math.floor(Math.random() * 36).toString(36);
  return s;
}

export function Modal(
  props: ParentProps<{
    open: boolean;
    /** The writing half of the two-way `open`: receives false when the dialog closes itself. */
    onOpenChange?: (open: boolean) => void;
    onclose?: () => void;
    title?: string;
    description?: string;
    maxWidth?: keyof typeof MODAL_WIDTHS;
    'data-testid'?: string;
  }>,
) {
  const titleId = `dlg-${randomId()}`;
  let dialog: HTMLDivElement | undefined;
  let surface: HTMLDivElement | undefined;
  const close = () => {
    props.onOpenChange?.(false);
    props.onclose?.();
  };
  createEffect(() => {
    if (!props.open) return;
    // The page behind goes inert while the dialog is open; focus returns to
    // where it was when it closes, so a dialog below keeps its keys.
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    let release: (() => void) | undefined;
    let closed = false;
    queueMicrotask(() => {
      if (!closed && surface && dialog) release = trapFocus(surface, { initialFocus: dialog, returnTo: before });
    });
    onCleanup(() => {
      closed = true;
      if (release) release();
      else if (before?.isConnected) before.focus();
    });
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    window.addEventListener('keydown', onKey);
    onCleanup(() => window.removeEventListener('keydown', onKey));
  });
  return (
    <Show when={props.open}>
      <Portal>
        <div ref={surface} class="window-layer z-40 flex items-center justify-center p-4 animate-fade">
          <button type="button" tabindex="-1" aria-label="إغلاق النافذة" class="absolute inset-0 bg-black/60" onClick={close} />
          <div
            ref={dialog}
            role="dialog"
            aria-modal="true"
            aria-labelledby={props.title ? titleId : undefined}
            tabindex="-1"
            data-testid={props['data-testid']}
            class={`relative flex max-h-full w-full flex-col rounded-xl bg-surface-2 shadow-modal animate-pop ${MODAL_WIDTHS[props.maxWidth ?? 'md']}`}
          >
            <Show when={props.title}>
              <div class="flex items-start justify-between gap-4 border-b border-line px-5 py-4">
                <div>
                  <h2 id={titleId} class="text-lg font-semibold">
                    {props.title}
                  </h2>
                  <Show when={props.description}>
                    <p class="text-sm text-fg-3">{props.description}</p>
                  </Show>
                </div>
                <button type="button" title="إغلاق" aria-label="إغلاق" class="text-fg-3 hover:text-fg" onClick={close}>
                  ✕
                </button>
              </div>
            </Show>
            <div class="overflow-y-auto p-5">{props.children}</div>
          </div>
        </div>
      </Portal>
    </Show>
  );
}

export function handleText(name: string | undefined | null, handle?: string | null): string {
  const t = (name ?? '').trim() || (handle ?? '').trim();
  if (!t) return '';
  return t.startsWith('@') ? t : `@${t}`;
}

export function UserHandle(props: { name?: string | null; handle?: string | null }) {
  return (
    <bdi dir="ltr" class="font-mono select-text">
      {handleText(props.name, props.handle)}
    </bdi>
  );
}

export function Switch(props: { checked: boolean; onChange: (on: boolean) => void; label?: string; 'data-testid'?: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.checked}
      aria-label={props.label}
      data-testid={props['data-testid']}
      onClick={() => props.onChange(!props.checked)}
      class={`relative h-6 w-11 shrink-0 rounded-full transition-colors ${props.checked ? 'bg-accent' : 'bg-surface-4'}`}
    >
      <span class={`absolute top-0.5 h-5 w-5 rounded-full bg-white transition-all ${props.checked ? 'start-[1.375rem]' : 'start-0.5'}`} />
    </button>
  );
}

/**
 * A row of swatches that is one radio group: a single Tab stop on the chosen
 * swatch, arrow keys (mirrored right-to-left), Home and End move the choice.
 */
export function SwatchGroup(props: {
  label: string;
  options: readonly string[];
  value: string;
  onChange: (value: string) => void;
  optionLabel: (value: string) => string;
  swatchStyle: (value: string) => Record<string, string>;
  swatchClass?: string;
  'data-testid'?: string;
}) {
  const buttons: HTMLButtonElement[] = [];
  const focusIndex = () => Math.max(0, props.options.indexOf(props.value));
  const choose = (i: number) => {
    const n = props.options.length;
    if (n === 0) return;
    const at = ((i % n) + n) % n;
    props.onChange(props.options[at]);
    buttons[at]?.focus();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    const rtl = getComputedStyle(e.currentTarget as Element).direction === 'rtl';
    const i = focusIndex();
    let next: number | null = null;
    if (e.key === 'ArrowDown') next = i + 1;
    else if (e.key === 'ArrowUp') next = i - 1;
    else if (e.key === 'ArrowRight') next = rtl ? i - 1 : i + 1;
    else if (e.key === 'ArrowLeft') next = rtl ? i + 1 : i - 1;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = props.options.length - 1;
    if (next === null) return;
    e.preventDefault();
    choose(next);
  };
  return (
    <div role="radiogroup" aria-label={props.label} class="flex flex-wrap gap-2" data-testid={props['data-testid']} onKeyDown={onKeyDown}>
      <For each={props.options}>
        {(option, i) => (
          <button
            ref={(el) => (buttons[i()] = el)}
            type="button"
            role="radio"
            aria-checked={props.value === option}
            tabIndex={i() === focusIndex() ? 0 : -1}
            aria-label={props.optionLabel(option)}
            title={props.optionLabel(option)}
            class={props.swatchClass ?? 'h-7 w-7 rounded-full'}
            classList={{ 'ring-2 ring-white ring-offset-2 ring-offset-surface-0': props.value === option }}
            style={props.swatchStyle(option)}
            onClick={() => choose(i())}
          />
        )}
      </For>
    </div>
  );
}
