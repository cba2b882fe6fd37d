// Permission bits of a server role and the test every view uses.

export const PermissionFlags = { ManageServer: 1, ManageChannels: 2, ManageMessages: 4, Kick: 8, Ban: 16 } as const;

/** Every bit from 1 to 1024: the owner's role, the admin role and the member list's management group. */
export const ALL_PERMISSIONS = 2047;

/** The bits the role editor offers, in display order. */
export const PERMISSION_CATALOGUE: ReadonlyArray<{ bit: number; title: string; description: string }> = [
  { bit: 64, title: 'مشاهدة القنوات', description: 'يسمح للأعضاء بمشاهدة القنوات بشكل افتراضي.' },
  { bit: 2, title: 'إدارة القنوات', description: 'يسمح بإنشاء وتعديل وحذف القنوات.' },
  { bit: 1, title: 'إدارة الأدوار', description: 'يسمح بإنشاء وتعديل الأدوار الأقل.' },
  { bit: 8, title: 'طرد الأعضاء', description: 'يسمح بطرد الأعضاء الأقل رتبة.' },
  { bit: 16, title: 'حظر الأعضاء', description: 'يسمح بحظر الأعضاء نهائياً.' },
  { bit: 32, title: 'إرسال الرسائل', description: 'يسمح بإرسال الرسائل النصية.' },
  { bit: 4, title: 'إدارة الرسائل', description: 'يسمح بحذف وتثبيت الرسائل للإشراف.' },
  { bit: 1024, title: 'بث الشاشة والفيديو', description: 'يسمح بمشاركة الشاشة وتشغيل الكاميرا.' },
];

/** The owner passes every test; anyone else needs every requested bit (needing none always passes). */
export function hasPermission(isOwner: boolean, granted: number, needed: number): boolean {
  if (isOwner) return true;
  const g = Number.isFinite(granted) ? granted : 0;
  return (g & needed) === needed;
}
