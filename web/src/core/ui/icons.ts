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
