// Per-icon imports keep the bundle and the test transform small.
export { default as Hash } from 'lucide-solid/icons/hash';
export { default as Languages } from 'lucide-solid/icons/languages';
export { default as MessageCircle } from 'lucide-solid/icons/message-circle';
export { default as Mic } from 'lucide-solid/icons/mic';
export { default as Minus } from 'lucide-solid/icons/minus';
export { default as Rocket } from 'lucide-solid/icons/rocket';
export { default as Settings } from 'lucide-solid/icons/settings';
export { default as Square } from 'lucide-solid/icons/square';
export { default as UserPlus } from 'lucide-solid/icons/user-plus';
export { default as Volume2 } from 'lucide-solid/icons/volume-2';
export { default as X } from 'lucide-solid/icons/x';

import { createComponent, type Component } from 'solid-js';
import { render } from 'solid-js/web';
import type { LucideProps } from 'lucide-solid';

/**
 * An icon drawn once and then copied: for rows of long lists, where a component per icon costs
 * more than the row itself. The copy is plain DOM (no props follow later changes).
 */
export function iconCopy(icon: Component<LucideProps>, props: LucideProps): () => Node {
  let made: Node | null = null;
  return () => {
    if (!made) {
      const holder = document.createElement('span');
      const dispose = render(() => createComponent(icon, props), holder);
      made = holder.firstChild!.cloneNode(true);
      dispose();
    }
    return made.cloneNode(true);
  };
}
