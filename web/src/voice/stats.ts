// Reads the own screen share's sender statistics: the sent frame rate of the
// widest layer and the media connection's round-trip time.

export interface SenderFigures {
  actualFps: number;
  rttMs: number;
}

type Entry = Record<string, unknown>;

function entriesOf(report: RTCStatsReport | Iterable<Entry> | Map<string, Entry>): Entry[] {
  const r = report as { values?: () => Iterable<Entry> };
  if (typeof r.values === 'function') return [...r.values()];
  return [...(report as Iterable<Entry>)];
}

export function parseSenderStats(report: RTCStatsReport | Iterable<Entry> | Map<string, Entry>): SenderFigures {
  let widest: Entry | null = null;
  let widestWidth = -1;
  let rtt: number | null = null;
  for (const e of entriesOf(report)) {
    if (e.type === 'outbound-rtp' && (e.kind === 'video' || e.mediaType === 'video')) {
      const w = typeof e.frameWidth === 'number' ? e.frameWidth : 0;
      // Among equal widths the later layer wins.
      if (w >= widestWidth) {
        widest = e;
        widestWidth = w;
      }
    } else if (e.type === 'candidate-pair' && e.state === 'succeeded' && typeof e.currentRoundTripTime === 'number') {
      rtt = e.currentRoundTripTime;
    }
  }
  const fps = widest && typeof widest.framesPerSecond === 'number' ? Math.round(widest.framesPerSecond) : 0;
  return { actualFps: fps, rttMs: rtt === null ? 0 : Math.round(rtt * 1000) };
}
