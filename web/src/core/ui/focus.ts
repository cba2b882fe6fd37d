// Keeping the keyboard inside a modal surface: everything beside it is made
// inert (no focus, no clicks, hidden from assistive technology), Tab wraps
// within it, and focus returns where it was when it closes. The window's own
// buttons (marked data-window-chrome) stay live: they minimise, maximise and
// close the frameless window whatever is open; the title bar around them
// still moves it.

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
const CHROME = '[data-window-chrome]';

export function trapFocus(surface: HTMLElement, options: { initialFocus?: HTMLElement | null; returnTo?: HTMLElement | null } = {}): () => void {
  const before = options.returnTo !== undefined ? options.returnTo : document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const marked: HTMLElement[] = [];
  // Inert, but for the window's buttons: an element that holds them is passed for its other children.
  const mark = (el: Element) => {
    if (!(el instanceof HTMLElement) || el.hasAttribute('inert') || el.tagName === 'SCRIPT' || el.tagName === 'STYLE') return;
    if (el.matches(CHROME)) return;
    if (el.querySelector(CHROME)) {
      for (const child of Array.from(el.children)) mark(child);
      return;
    }
    el.setAttribute('inert', '');
    marked.push(el);
  };
  for (let node: HTMLElement | null = surface; node && node !== document.body; node = node.parentElement) {
    const parent: HTMLElement | null = node.parentElement;
    if (!parent) break;
    for (const sibling of Array.from(parent.children)) if (sibling !== node) mark(sibling);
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
