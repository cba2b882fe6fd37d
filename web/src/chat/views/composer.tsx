// The message composer: the text field with mentions and quick emojis, attachments (chooser,
// paste), the GIF library, the instant clip and the voice recorder.
import { createSignal, onCleanup, onMount, Show } from 'solid-js';
import { uiStore } from '../../core/stores/ui';
import { MediaPicker } from '../../core/views/media-picker';
import { openConversation } from '../../community/nav';
import { captureInstantClip } from '../clip';
import { sendMessage, sendRecording } from '../composer';
import { messagesStore, setMessagesStore } from '../state';
import { sendTypingStart } from '../messages';
import { attachAll } from './common';
import { inSentence, isListed, openConversationTitle } from '../title';
import { EmojiPanel } from './emoji-panel';
import { MENTION_AT_END, MentionList } from './mention-list';
import { RecordingBar } from './recording-bar';
import { useRecorder } from './recorder';

function pastedFiles(e: ClipboardEvent): File[] {
  const data = e.clipboardData;
  if (!data) return [];
  if (data.files && data.files.length) return [...data.files];
  const out: File[] = [];
  for (const item of [...data.items]) {
    if (item.kind === 'file' || item.type.startsWith('image/')) {
      const f = item.getAsFile();
      if (f) out.push(f);
    }
  }
  return out;
}

export function Composer() {
  let field!: HTMLTextAreaElement;
  let chooser!: HTMLInputElement;
  const [emojiOpen, setEmojiOpen] = createSignal(false);
  const [pickerOpen, setPickerOpen] = createSignal(false);
  const [composing, setComposing] = createSignal(false);
  const rec = useRecorder((file, from) => void sendRecording(file, from));

  const grow = () => {
    field.style.height = 'auto';
    field.style.height = `${Math.min(field.scrollHeight, 144)}px`;
  };
  const send = () => {
    void sendMessage();
    if (field) field.style.height = 'auto';
  };
  const canSend = () => messagesStore.draftMessage.trim().length > 0 || messagesStore.pendingAttachments.length > 0;
  const placeholder = () => {
    const ar = uiStore.locale === 'ar';
    const c = openConversation();
    if (!c || !isListed(c)) return ar ? 'اكتب رسالة...' : 'Type a message...';
    return `${ar ? (c.kind === 'dm' ? 'راسل' : 'اكتب في') : 'Message'} ${inSentence(openConversationTitle())}`;
  };

  const pick = (username: string) => {
    setMessagesStore('draftMessage', messagesStore.draftMessage.replace(MENTION_AT_END, `@${username} `));
    field.focus();
  };

  // Paste attaches only when aimed at this composer's field, and never from inside an open dialog.
  const onPaste = (e: ClipboardEvent) => {
    if (e.target !== field) return;
    const files = pastedFiles(e);
    if (!files.length) return;
    e.preventDefault();
    e.stopPropagation();
    void attachAll(files);
  };
  onMount(() => {
    window.addEventListener('paste', onPaste, true);
    onCleanup(() => window.removeEventListener('paste', onPaste, true));
  });

  return (
    <div class="relative px-4 pb-4">
      <MentionList onPick={pick} />
      <Show when={emojiOpen()}>
        <EmojiPanel
          onPick={(e) => {
            setMessagesStore('draftMessage', messagesStore.draftMessage + e);
            setEmojiOpen(false);
            grow();
            field.focus();
          }}
        />
      </Show>
      <Show when={pickerOpen()}>
        <MediaPicker
          onClose={() => setPickerOpen(false)}
          onSelect={(link) => {
            const d = messagesStore.draftMessage;
            setMessagesStore('draftMessage', (d ? `${d} ${link}` : link).trim());
            setPickerOpen(false);
            grow();
            field?.focus();
          }}
        />
      </Show>
      <input
        ref={chooser}
        type="file"
        multiple
        class="hidden"
        accept="image/*,video/*,audio/*,.pdf,.zip,.txt,.docx"
        data-testid="file-chooser"
        onChange={async (e) => {
          const input = e.currentTarget;
          await attachAll([...(input.files ?? [])]);
          input.value = '';
        }}
      />
      <Show when={!rec.recording()} fallback={<RecordingBar elapsed={rec.elapsed()} onCancel={rec.cancel} onSend={rec.finish} />}>
        <div class="flex items-end gap-1 rounded-md bg-surface-2 px-2 py-1.5">
          <button
            type="button"
            title="إرفاق صورة أو ملف (أو الصق الصورة مباشرةً Ctrl+V)"
            aria-label="إرفاق ملف أو صورة"
            class="px-1.5 py-1"
            onClick={() => chooser.click()}
          >
            📎
          </button>
          <textarea
            ref={field}
            rows={1}
            aria-label="نص الرسالة"
            data-testid="composer"
            dir="auto"
            class="max-h-36 flex-1 resize-none bg-transparent py-1 outline-none"
            placeholder={placeholder()}
            value={messagesStore.draftMessage}
            onInput={(e) => {
              setMessagesStore('draftMessage', e.currentTarget.value);
              sendTypingStart();
              grow();
            }}
            onCompositionStart={() => setComposing(true)}
            onCompositionEnd={() => setComposing(false)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter' || e.shiftKey) return;
              // Enter that ends an input-method composition picks the word; it does not send.
              if (e.isComposing || composing() || e.keyCode === 229) return;
              e.preventDefault();
              send();
            }}
          />
          <button type="button" class="px-1.5 py-1" title="إدراج رمز تعبيري (Emoji)" aria-label="إدراج إيموجي" onClick={() => setEmojiOpen(!emojiOpen())}>
            😀
          </button>
          <button
            type="button"
            class="px-1.5 py-1 text-xs font-bold"
            title="اختيار صورة متحركة (GIF)"
            aria-label="اختيار GIF"
            onClick={() => setPickerOpen(true)}
          >
            GIF
          </button>
          <button
            type="button"
            class="px-1.5 py-1"
            title="تسجيل لقطة لعب فورية (F9)"
            aria-label="تسجيل لقطة فورية"
            data-testid="clip"
            onClick={() => void captureInstantClip()}
          >
            📸
          </button>
          <button type="button" class="px-1.5 py-1" title="تسجيل رسالة صوتية" aria-label="تسجيل صوتي" data-testid="record" onClick={() => void rec.start()}>
            🎤
          </button>
          <Show when={canSend()}>
            <button type="button" class="rounded bg-accent px-3 py-1 text-white" title="إرسال الرسالة" aria-label="إرسال" data-testid="send" onClick={send}>
              ➤
            </button>
          </Show>
        </div>
      </Show>
    </div>
  );
}
