// The shell's own capture of the chosen window or monitor as a video track:
// `start_native_share` hands over a single-use loopback address, each binary
// message there is one I420 picture (16-byte header: width, height as
// little-endian u32, capture time as Unix microseconds, u64), written into a
// MediaStreamTrackGenerator as a VideoFrame.
import { invoke as nativeInvoke } from '../core/native';

export interface NativeShareReply {
  url: string;
  width: number;
  height: number;
  fps: number;
  sourceKind: 'window' | 'screen';
}

export interface NativeShare {
  track: MediaStreamTrack;
  info: NativeShareReply;
  // Resolves once with the user-facing reason the share ended.
  ended: Promise<string>;
  stop(): void;
}

// Close codes of the shell's frame socket.
export const CLOSE_STOPPED = 4000;
export const CLOSE_SOURCE_GONE = 4001;
export const CLOSE_NO_CLIENT = 4002;

export function endReasonText(code: number, kind: 'window' | 'screen'): string {
  if (code === CLOSE_STOPPED || code === 1000) return 'تم إيقاف البث';
  if (code === CLOSE_SOURCE_GONE)
    return kind === 'window' ? 'انتهى البث: أُغلقت النافذة المشتركة' : 'انتهى البث: فُصلت الشاشة المشتركة';
  if (code === CLOSE_NO_CLIENT) return 'انتهى البث: تعذّر الاتصال بالتقاط الشاشة';
  return 'انتهى البث: انقطع الاتصال بالتقاط الشاشة';
}

interface Generator extends MediaStreamTrack {
  writable: WritableStream<unknown>;
}
type GeneratorCtor = new (init: { kind: 'video' }) => Generator;
type FrameCtor = new (data: BufferSource, init: Record<string, unknown>) => { close(): void };

export interface NativeShareDeps {
  invoke: <T>(name: string, args?: object) => Promise<T>;
  WebSocket: typeof WebSocket;
  Generator?: GeneratorCtor;
  VideoFrame?: FrameCtor;
}

function defaultDeps(): NativeShareDeps {
  const g = globalThis as unknown as { MediaStreamTrackGenerator?: GeneratorCtor; VideoFrame?: FrameCtor };
  return { invoke: nativeInvoke, WebSocket, Generator: g.MediaStreamTrackGenerator, VideoFrame: g.VideoFrame };
}

export function nativeShareSupported(deps: Partial<NativeShareDeps> = {}): boolean {
  const d = { ...defaultDeps(), ...deps };
  return !!d.Generator && !!d.VideoFrame;
}

export async function startNativeShare(
  sourceId: string,
  profile: string,
  deps: Partial<NativeShareDeps> = {},
): Promise<NativeShare> {
  const d = { ...defaultDeps(), ...deps };
  if (!d.Generator || !d.VideoFrame) throw new Error('هذا المحرك لا يدعم البث الأصلي للنوافذ');
  const Frame = d.VideoFrame;
  const info = await d.invoke<NativeShareReply>('start_native_share', { sourceId, profile });
  const track = new d.Generator({ kind: 'video' });
  const writer = track.writable.getWriter();
  const ws = new d.WebSocket(info.url);
  ws.binaryType = 'arraybuffer';
  let busy = false;
  let finished = false;
  let firstCapture: number | null = null;
  let resolveEnded: (reason: string) => void = () => {};
  const ended = new Promise<string>((r) => (resolveEnded = r));

  const finish = (code: number) => {
    if (finished) return;
    finished = true;
    try {
      ws.close();
    } catch {
      /* already closed */
    }
    writer.close().catch(() => {});
    track.stop();
    d.invoke('stop_native_share').catch(() => {});
    resolveEnded(endReasonText(code, info.sourceKind));
  };

  ws.onmessage = (e: MessageEvent) => {
    // A frame still being written makes this one wait no longer: it is dropped.
    if (finished || busy || !(e.data instanceof ArrayBuffer) || e.data.byteLength < 16) return;
    const h = new DataView(e.data);
    const width = h.getUint32(0, true);
    const height = h.getUint32(4, true);
    // The capture time is on the system clock (Unix microseconds); the track's clock starts at its first frame.
    const captured = Number(h.getBigUint64(8, true));
    firstCapture ??= captured;
    const timestamp = Math.max(0, captured - firstCapture);
    if (e.data.byteLength !== 16 + (width * height * 3) / 2) return;
    const frame = new Frame(new Uint8Array(e.data, 16), {
      format: 'I420',
      codedWidth: width,
      codedHeight: height,
      timestamp,
    });
    busy = true;
    writer.write(frame).then(
      () => (busy = false),
      () => {
        frame.close();
        finish(CLOSE_STOPPED);
      },
    );
  };
  ws.onclose = (e: CloseEvent) => finish(e.code);
  ws.onerror = () => {};
  // The viewer side stopping the track (the engine, or our own stop) ends the capture too.
  track.addEventListener('ended', () => finish(CLOSE_STOPPED));

  return { track, info, ended, stop: () => finish(CLOSE_STOPPED) };
}
