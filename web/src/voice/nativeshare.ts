// The shell's own capture of the chosen window or monitor as a video track:
// `start_native_share` hands over a single-use loopback address, each binary
// message there is one I420 picture (16-byte header: width, height as
// little-endian u32, capture time as Unix microseconds, u64), written into a
// MediaStreamTrackGenerator as a VideoFrame.
// A message with CHANGED_ROWS set in its height carries only the rows that
// changed since the last picture: after the header a u32 count of runs, per
// run its first luma row and its number of rows (u32, even), then each run's
// Y, U and V rows. The page keeps the last picture and puts them in.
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
  if (code === CLOSE_SOURCE_GONE) return kind === 'window' ? 'انتهى البث: أُغلقت النافذة المشتركة' : 'انتهى البث: فُصلت الشاشة المشتركة';
  if (code === CLOSE_NO_CLIENT) return 'انتهى البث: تعذّر الاتصال بالتقاط الشاشة';
  return 'انتهى البث: انقطع الاتصال بالتقاط الشاشة';
}

export const CHANGED_ROWS = 0x80000000;

// The shell converts with BT.601 in limited range; without a label the engine
// would take its pictures for BT.709 and shift the colours of the own view.
export const BT601 = { primaries: 'smpte170m', transfer: 'smpte170m', matrix: 'smpte170m', fullRange: false } as const;

export interface Picture {
  width: number;
  height: number;
  // The Y, U and V planes without padding.
  data: Uint8Array<ArrayBuffer>;
}

/**
 * The picture after one message from the shell, and its capture time (Unix
 * microseconds): a whole picture replaces `held`, a changed-rows message is
 * written into it. Null for a malformed message, or changed rows that do not
 * fit the held picture; `held` is then left as it was.
 */
export function takeMessage(held: Picture | null, buf: ArrayBuffer): { picture: Picture; captured: number } | null {
  if (buf.byteLength < 16) return null;
  const h = new DataView(buf);
  const width = h.getUint32(0, true);
  const tall = h.getUint32(4, true);
  const captured = Number(h.getBigUint64(8, true));
  const height = tall % CHANGED_ROWS;
  if (tall < CHANGED_ROWS) {
    if (width % 2 || height % 2 || buf.byteLength !== 16 + (width * height * 3) / 2) return null;
    return { picture: { width, height, data: new Uint8Array(buf, 16) }, captured };
  }
  if (!held || held.width !== width || held.height !== height || buf.byteLength < 20) return null;
  const count = h.getUint32(16, true);
  let at = 20 + 8 * count;
  if (at > buf.byteLength) return null;
  const runs: [number, number][] = [];
  for (let i = 0; i < count; i++) {
    const first = h.getUint32(20 + 8 * i, true);
    const rows = h.getUint32(24 + 8 * i, true);
    if (first % 2 || rows % 2 || rows === 0 || first + rows > height) return null;
    runs.push([first, rows]);
    at += (rows * width * 3) / 2;
  }
  if (at !== buf.byteLength) return null;
  const luma = width * height;
  const cw = width / 2;
  at = 20 + 8 * count;
  for (const [first, rows] of runs) {
    const yn = rows * width;
    const cn = (rows / 2) * cw;
    const co = luma + (first / 2) * cw;
    held.data.set(new Uint8Array(buf, at, yn), first * width);
    held.data.set(new Uint8Array(buf, at + yn, cn), co);
    held.data.set(new Uint8Array(buf, at + yn + cn, cn), co + luma / 4);
    at += yn + 2 * cn;
  }
  return { picture: held, captured };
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

export async function startNativeShare(sourceId: string, profile: string, deps: Partial<NativeShareDeps> = {}): Promise<NativeShare> {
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

  let picture: Picture | null = null;
  ws.onmessage = (e: MessageEvent) => {
    if (finished || !(e.data instanceof ArrayBuffer)) return;
    const got = takeMessage(picture, e.data);
    if (!got) return;
    picture = got.picture;
    // A frame still being written makes this one wait no longer: it is not
    // made (its rows are in the picture all the same).
    if (busy) return;
    // The capture time is on the system clock (Unix microseconds); the track's clock starts at its first frame.
    firstCapture ??= got.captured;
    const timestamp = Math.max(0, got.captured - firstCapture);
    const frame = new Frame(picture.data, {
      format: 'I420',
      codedWidth: picture.width,
      codedHeight: picture.height,
      timestamp,
      colorSpace: BT601,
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
