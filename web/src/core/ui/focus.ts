// Keeping the keyboard inside a modal surface: everything beside it is made
// inert (no focus, no clicks, hidden from assistive technology), Tab wraps
// within it, and focus returns where it was when it closes.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => !el.closest('[inert], [hidden]'));
}

/**
 * Traps the focus in `surface` until the returned function is called. Marks
 * inert every element beside the surface and beside each of its ancestors up
 * to the body; only what this call marked is released again, so traps nest.
 */
export function trapFocus(surface: HTMLElement, options: { initialFocus?: HTMLElement | null; returnTo?: HTMLElement | null } = {}): () => void {
  const before = options.returnTo !== undefined ? options.returnTo : document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const marked: HTMLElement[] = [];
  for (let node: HTMLElement | null = surface; node && node !== document.body; node = node.parentElement) {
    const parent: HTMLElement | null = node.parentElement;
    if (!parent) break;
    for (const sibling of Array.from(parent.children)) {
      if (sibling === node || !(sibling instanceof HTMLElement) || sibling.hasAttribute('inert')) continue;
      if (sibling.tagName === 'SCRIPT' || sibling.tagName === 'STYLE') continue;
      sibling.setAttribute('inert', '');
      marked.push(sibling);
    }
  }
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Tab') return;
    const items = focusables(surface);
    if (items.length === 0) {
      e.preventDefault();
      surface.focus();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (e.shiftKey && (active === first || !surface.contains(active))) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (active === last || !surface.contains(active))) {
      e.preventDefault();
      first.focus();
    }
  };
  document.addEventListener('keydown', onKeyDown, true);
  if (!surface.contains(document.activeElement)) (options.initialFocus ?? focusables(surface)[0] ?? surface).focus();
  return () => {
    document.removeEventListener('keydown', onKeyDown, true);
    for (const el of marked) el.removeAttribute('inert');
    if (before?.isConnected && !before.closest('[inert]')) before.focus();
  };
}
