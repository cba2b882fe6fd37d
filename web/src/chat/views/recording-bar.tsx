import { clock } from './common';

/** What stands in the composer's place while a voice message is recorded. */
export function RecordingBar(props: { elapsed: number; onCancel: () => void; onSend: () => void }) {
  return (
    <div class="flex items-center gap-3 rounded-md bg-surface-2 px-3 py-2" data-testid="recording-bar">
      <span class="h-2 w-2 animate-pulse rounded-full bg-danger" />
      <span>جارٍ تسجيل صوتك...</span>
      <span dir="ltr">{clock(props.elapsed)}</span>
      <button type="button" class="ms-auto" title="إلغاء التسجيل" onClick={() => props.onCancel()}>
        ✕
      </button>
      <button
        type="button"
        class="rounded bg-accent px-3 py-1 text-white"
        title="إرسال الرسالة الصوتية"
        data-testid="send-voice"
        onClick={() => props.onSend()}
      >
        إرسال
      </button>
    </div>
  );
}
