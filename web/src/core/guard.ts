// Keeps the web view's own menus, shortcuts and file drops out of the application.

function inTextField(target: EventTarget | null): boolean {
  let el = target instanceof Element ? target : null;
  while (el) {
    const tag = el.tagName;
    if (tag === 'INPUT' || tag === 'TEXTAREA' || (el as HTMLElement).isContentEditable) return true;
    el = el.parentElement;
  }
  return false;
}

export function isBlockedShortcut(e: KeyboardEvent): boolean {
  const key = e.key.toLowerCase();
  const ctrl = e.ctrlKey || e.metaKey;
  if (e.key === 'F5' || e.key === 'F12') return true;
  if (ctrl && (key === 'r' || key === 'p' || key === 's')) return true;
  if (ctrl && e.shiftKey && (key === 'i' || key === 'j' || key === 'c')) return true;
  if (ctrl && key === 'u') return true;
  return false;
}

export function installInputGuard(win: Window = window): () => void {
  const onContextMenu = (e: MouseEvent) => {
    if (!inTextField(e.target)) e.preventDefault();
  };
  const onKey = (e: KeyboardEvent) => {
    if (isBlockedShortcut(e)) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  const onDragOver = (e: DragEvent) => e.preventDefault();
  const onDrop = (e: DragEvent) => {
    const el = e.target instanceof Element ? e.target : null;
    if (!el || !el.closest('[data-drop-zone]')) e.preventDefault();
  };
  win.addEventListener('contextmenu', onContextMenu, true);
  win.addEventListener('keydown', onKey, true);
  win.addEventListener('dragover', onDragOver);
  win.addEventListener('drop', onDrop);
  return () => {
    win.removeEventListener('contextmenu', onContextMenu, true);
    win.removeEventListener('keydown', onKey, true);
    win.removeEventListener('dragover', onDragOver);
    win.removeEventListener('drop', onDrop);
  };
}
