import { describe, expect, it, vi } from 'vitest';
import { BT601, CHANGED_ROWS, CLOSE_SOURCE_GONE, endReasonText, startNativeShare, takeMessage } from './nativeshare';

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
  constructor(
    public data: Uint8Array,
    public init: Record<string, unknown>,
  ) {}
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

// A changed-rows message: each run [first row, rows, value] carries Y rows
// of `value`, U rows of value + 1 and V rows of value + 2.
function changes(w: number, h: number, ts: bigint, runs: [number, number, number][], extra = 0): ArrayBuffer {
  const size = runs.reduce((n, [, rows]) => n + (rows * w * 3) / 2, 20 + 8 * runs.length) + extra;
  const buf = new ArrayBuffer(size);
  const v = new DataView(buf);
  v.setUint32(0, w, true);
  v.setUint32(4, h + CHANGED_ROWS, true);
  v.setBigUint64(8, ts, true);
  v.setUint32(16, runs.length, true);
  let at = 20 + 8 * runs.length;
  runs.forEach(([first, rows, value], i) => {
    v.setUint32(20 + 8 * i, first, true);
    v.setUint32(24 + 8 * i, rows, true);
    const bytes = new Uint8Array(buf, at, (rows * w * 3) / 2);
    bytes.fill(value, 0, rows * w);
    bytes.fill(value + 1, rows * w, (rows * w * 5) / 4);
    bytes.fill(value + 2, (rows * w * 5) / 4);
    at += bytes.byteLength;
  });
  return buf;
}

// The picture's Y, U and V value at each luma row (column 0).
function rowsOf(data: Uint8Array, w: number, h: number): [number, number, number][] {
  const luma = w * h;
  return Array.from({ length: h }, (_, r) => [data[r * w], data[luma + Math.floor(r / 2) * (w / 2)], data[luma + luma / 4 + Math.floor(r / 2) * (w / 2)]]);
}

function deps(kind: 'window' | 'screen' = 'window') {
  const invoke = vi.fn(async (name: string) =>
    name === 'start_native_share' ? { url: 'ws://127.0.0.1:4000/abc', width: 1920, height: 1080, fps: 30, sourceKind: kind } : null,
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
    expect(f.init).toEqual({ format: 'I420', codedWidth: 640, codedHeight: 360, timestamp: 0, colorSpace: BT601 });
    expect(f.data.byteLength).toBe((640 * 360 * 3) / 2);
    // A message of the wrong length is no frame.
    await Promise.resolve();
    ws.onmessage!({ data: new ArrayBuffer(20) });
    expect(gen.written).toHaveLength(1);
    ws.onmessage!({ data: frame(640, 360, t0 + 33_333n) });
    expect((gen.written[1] as FakeFrame).init.timestamp).toBe(33_333);
  });

  it('puts changed rows into the last picture', () => {
    const full = takeMessage(null, frame(8, 6, 5n))!;
    expect(full.captured).toBe(5);
    const got = takeMessage(
      full.picture,
      changes(8, 6, 9n, [
        [0, 2, 10],
        [4, 2, 20],
      ]),
    )!;
    expect(got.captured).toBe(9);
    expect(got.picture).toBe(full.picture);
    expect(rowsOf(got.picture.data, 8, 6)).toEqual([
      [10, 11, 12],
      [10, 11, 12],
      [0, 0, 0],
      [0, 0, 0],
      [20, 21, 22],
      [20, 21, 22],
    ]);
    // No runs: the same picture again.
    expect(takeMessage(got.picture, changes(8, 6, 10n, []))!.picture.data).toEqual(got.picture.data);
  });

  it('ignores changed rows it cannot place, leaving the picture as it was', () => {
    const cases: [string, () => ArrayBuffer, boolean][] = [
      ['another size', () => changes(10, 6, 1n, [[0, 2, 7]]), true],
      ['odd first row', () => changes(8, 6, 1n, [[1, 2, 7]]), true],
      ['odd row count', () => changes(8, 6, 1n, [[0, 1, 7]]), true],
      ['no rows', () => changes(8, 6, 1n, [[0, 0, 7]]), true],
      ['past the last row', () => changes(8, 6, 1n, [[4, 4, 7]]), true],
      ['bytes left over', () => changes(8, 6, 1n, [[0, 2, 7]], 1), true],
      ['cut short', () => changes(8, 6, 1n, [[0, 2, 7]]).slice(0, 40), true],
      [
        'more runs than bytes',
        () => {
          const b = changes(8, 6, 1n, [[0, 2, 7]]);
          new DataView(b).setUint32(16, 1000, true);
          return b;
        },
        true,
      ],
      ['no picture yet', () => changes(8, 6, 1n, [[0, 2, 7]]), false],
      ['whole picture of the wrong length', () => frame(8, 6, 1n).slice(0, 50), true],
    ];
    for (const [what, message, withPicture] of cases) {
      const held = withPicture ? takeMessage(null, frame(8, 6, 0n))!.picture : null;
      const before = held && held.data.slice();
      expect(takeMessage(held, message()), what).toBeNull();
      if (held) expect(held.data, what).toEqual(before);
    }
  });

  it('keeps the rows that arrive while a frame is being written', async () => {
    const d = deps();
    const share = await startNativeShare('window:42', '1080p30', d);
    const gen = share.track as unknown as FakeGenerator;
    const ws = FakeSocket.last;
    ws.onmessage!({ data: frame(8, 6, 1n) });
    // The first frame is still being written: this one makes no frame, but its rows stay.
    ws.onmessage!({ data: changes(8, 6, 2n, [[2, 2, 40]]) });
    expect(gen.written).toHaveLength(1);
    await Promise.resolve();
    await Promise.resolve();
    ws.onmessage!({ data: changes(8, 6, 3n, [[4, 2, 50]]) });
    expect(gen.written).toHaveLength(2);
    const f = gen.written[1] as FakeFrame;
    expect(f.init).toEqual({ format: 'I420', codedWidth: 8, codedHeight: 6, timestamp: 2, colorSpace: BT601 });
    expect(rowsOf(f.data, 8, 6).map((r) => r[0])).toEqual([0, 0, 40, 40, 50, 50]);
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
