/** What covers the chat view while files are dragged over it. */
export function DropOverlay() {
  return (
    <div
      class="pointer-events-none absolute inset-0 z-30 flex flex-col items-center justify-center gap-2 border-2 border-dashed border-accent bg-surface-0/80"
      data-testid="drop-overlay"
    >
      <span class="text-3xl">⬆</span>
      <span class="font-semibold">أفلت الملفات لرفعها إلى القورفل</span>
      <span class="text-sm text-fg-3">الصور، المستندات، والصوتيات مدعومة</span>
    </div>
  );
}
