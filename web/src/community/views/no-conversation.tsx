// The main area of a server with no text channel open (none is left, or none was made yet).
export const TEXT_NO_TEXT_CHANNEL = 'لا توجد قناة نصية مفتوحة في هذا الخادم.';

export function NoConversation() {
  return (
    <main class="flex min-w-0 flex-1 items-center justify-center bg-surface-0 text-sm text-fg-3" data-testid="no-conversation">
      <p>{TEXT_NO_TEXT_CHANNEL}</p>
    </main>
  );
}
