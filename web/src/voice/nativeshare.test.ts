import { describe, expect, it, vi } from 'vitest';
import { CLOSE_SOURCE_GONE, endReasonText, startNativeShare } from './nativeshare';

class FakeSocket {
  static last: FakeSocket;
  binaryType = '';
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: ((e: { code: number }) => void) | null = null;
  onerror: (() => void) | null = null;
  closed = false;
  constructor(public url: string) {
    FakeSocket.last = this;
  }
  close() {
    this.closed = true;
  }
}

class FakeGenerator {
  written: unknown[] = [];
  stopped = false;
  listeners: Record<string, () => void> = {};
  writable = {
    getWriter: () => ({
      write: (f: unknown) => {
        this.written.push(f);
        return Promise.resolve();
      },
      close: () => Promise.resolve(),
    }),
  };
  constructor(public init: unknown) {}
  stop() {
    this.stopped = true;
  }
  addEventListener(name: string, fn: () => void) {
    this.listeners[name] = fn;
  }
}

class FakeFrame {
  constructor(public data: Uint8Array, public init: Record<string, unknown>) {}
  close() {}
}

function frame(w: number, h: number, ts: bigint): ArrayBuffer {
  const buf = new ArrayBuffer(16 + (w * h * 3) / 2);
  const v = new DataView(buf);
  v.setUint32(0, w, true);
  v.setUint32(4, h, true);
  v.setBigUint64(8, ts, true);
  return buf;
}

function deps(kind: 'window' | 'screen' = 'window') {
  const invoke = vi.fn(async (name: string) =>
    name === 'start_native_share'
      ? { url: 'ws://127.0.0.1:4000/abc', width: 1920, height: 1080, fps: 30, sourceKind: kind }
      : null,
  );
  return {
    invoke: invoke as never,
    WebSocket: FakeSocket as never,
    Generator: FakeGenerator as never,
    VideoFrame: FakeFrame as never,
    calls: invoke,
  };
}

describe('native share', () => {
  it('asks for the chosen source and turns each message into an I420 frame', async () => {
    const d = deps();
    const share = await startNativeShare('window:42', '1080p60', d);
    expect(d.calls).toHaveBeenCalledWith('start_native_share', { sourceId: 'window:42', profile: '1080p60' });
    const ws = FakeSocket.last;
    expect(ws.url).toBe('ws://127.0.0.1:4000/abc');
    expect(ws.binaryType).toBe('arraybuffer');
    // Capture times are Unix microseconds; the track's timestamps start at 0.
    const t0 = 1_765_843_200_000_000n;
    ws.onmessage!({ data: frame(640, 360, t0) });
    const gen = share.track as unknown as FakeGenerator;
    expect(gen.written).toHaveLength(1);
    const f = gen.written[0] as FakeFrame;
    expect(f.init).toEqual({ format: 'I420', codedWidth: 640, codedHeight: 360, timestamp: 0 });
    expect(f.data.byteLength).toBe((640 * 360 * 3) / 2);
    // A message of the wrong length is no frame.
    await Promise.resolve();
    ws.onmessage!({ data: new ArrayBuffer(20) });
    expect(gen.written).toHaveLength(1);
    ws.onmessage!({ data: frame(640, 360, t0 + 33_333n) });
    expect((gen.written[1] as FakeFrame).init.timestamp).toBe(33_333);
  });

  it('ends the track and the capture when the source goes, saying why', async () => {
    const d = deps('window');
    const share = await startNativeShare('window:42', '1080p30', d);
    FakeSocket.last.onclose!({ code: CLOSE_SOURCE_GONE });
    await expect(share.ended).resolves.toBe('انتهى البث: أُغلقت النافذة المشتركة');
    expect((share.track as unknown as FakeGenerator).stopped).toBe(true);
    expect(d.calls).toHaveBeenCalledWith('stop_native_share');
  });

  it('stopping closes the socket once', async () => {
    const d = deps('screen');
    const share = await startNativeShare('screen:1', '1440p30', d);
    share.stop();
    share.stop();
    expect(FakeSocket.last.closed).toBe(true);
    await expect(share.ended).resolves.toBe('تم إيقاف البث');
    expect(d.calls.mock.calls.filter((c) => c[0] === 'stop_native_share')).toHaveLength(1);
    expect(endReasonText(CLOSE_SOURCE_GONE, 'screen')).toBe('انتهى البث: فُصلت الشاشة المشتركة');
  });

  it('refuses without the engine features and leaves the capture unstarted', async () => {
    const d = deps();
    await expect(startNativeShare('screen:0', '1080p30', { ...d, Generator: undefined })).rejects.toThrow();
    expect(d.calls).not.toHaveBeenCalled();
  });
});
