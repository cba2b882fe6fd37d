import { createSignal, onCleanup } from 'solid-js';
import { originHere, tell, type Origin } from '../state';

/** Voice messages stop by themselves at this length. */
export const MAX_RECORDING_SECONDS = 300;
export const TEXT_MIC = 'يرجى منح إذن الميكروفون لتسجيل الرسائل الصوتية';

/**
 * A voice recorder that always gives the microphone back: also when the composer goes away or the
 * recording is cancelled while the microphone is still being opened. One recording at a time; a
 * recording is sent once, to the conversation open when its send was asked.
 */
export function useRecorder(onDone: (file: File, from: Origin) => void) {
  const [recording, setRecording] = createSignal(false);
  const [elapsed, setElapsed] = createSignal(0);
  let stream: MediaStream | null = null;
  let recorder: MediaRecorder | null = null;
  /** A recorder asked to stop for a send, until its last chunk is in. */
  let stopping: MediaRecorder | null = null;
  let chunks: Blob[] = [];
  let ticker: ReturnType<typeof setInterval> | undefined;
  /** Counts starts and cancels: a microphone that opens for an attempt given up is closed at once. */
  let attempt = 0;
  let opening = false;
  let gone = false;
  // Told where the recording was started.
  let startedIn: Origin | null = null;
  const failed = () => tell(startedIn ?? originHere(), new Error(TEXT_MIC));
  const release = () => {
    clearInterval(ticker);
    ticker = undefined;
    stream?.getTracks().forEach((t) => t.stop());
    stream = null;
    setRecording(false);
  };
  const cancel = () => {
    attempt++;
    opening = false;
    for (const r of [recorder, stopping]) {
      if (!r) continue;
      r.onstop = null;
      r.ondataavailable = null;
      if (r.state !== 'inactive') {
        try {
          r.stop();
        } catch {
          /* already stopped */
        }
      }
    }
    recorder = null;
    stopping = null;
    chunks = [];
    release();
  };
  const finish = () => {
    const r = recorder;
    if (!r) return;
    recorder = null;
    stopping = r;
    const from = originHere();
    clearInterval(ticker);
    ticker = undefined;
    r.onstop = () => {
      stopping = null;
      const blob = new Blob(chunks, { type: 'audio/webm' });
      chunks = [];
      release();
      const now = Date.now();
      onDone(new File([blob], `تسجيل-صوتي-${now}.webm`, { type: 'audio/webm' }), from);
    };
    if (r.state !== 'inactive') r.stop();
    else r.onstop(new Event('stop'));
  };
  const start = async () => {
    if (recording() || opening || gone) return;
    opening = true;
    startedIn = originHere();
    const mine = ++attempt;
    let s: MediaStream;
    try {
      s = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
    } catch {
      if (mine === attempt) {
        opening = false;
        failed();
      }
      return;
    }
    if (mine !== attempt || gone) {
      s.getTracks().forEach((t) => t.stop());
      return;
    }
    opening = false;
    stream = s;
    try {
      const type =
        typeof MediaRecorder.isTypeSupported === 'function' && MediaRecorder.isTypeSupported('audio/webm;codecs=opus')
          ? 'audio/webm;codecs=opus'
          : 'audio/webm';
      const r = new MediaRecorder(s, { mimeType: type });
      recorder = r;
      chunks = [];
      r.ondataavailable = (e) => {
        if (e.data && e.data.size > 0) chunks.push(e.data);
      };
      r.onerror = () => {
        cancel();
        failed();
      };
      r.start(100);
      setElapsed(0);
      setRecording(true);
      ticker = setInterval(() => {
        setElapsed(elapsed() + 1);
        if (elapsed() >= MAX_RECORDING_SECONDS) finish();
      }, 1000);
    } catch {
      cancel();
      failed();
    }
  };
  onCleanup(() => {
    gone = true;
    // A send already asked finishes (to its conversation); anything else stops here.
    if (stopping && !recorder) return;
    cancel();
  });
  return { recording, elapsed, start, cancel, finish };
}
