import { describe, expect, it } from 'vitest';
import { parseSenderStats } from './stats';

const video = (frameWidth: number | undefined, framesPerSecond: number | undefined) => ({
  type: 'outbound-rtp',
  kind: 'video',
  frameWidth,
  framesPerSecond,
});
const pair = (state: string, currentRoundTripTime: number | undefined) => ({ type: 'candidate-pair', state, currentRoundTripTime });

describe('sender statistics', () => {
  it.each([
    ['no entries', [], 0, 0],
    ['the widest simulcast layer gives the frame rate', [video(480, 29.6), video(1920, 24.4), video(960, 30)], 24, 0],
    ['among equal widths the later layer wins', [video(1920, 10), video(1920, 20.2)], 20, 0],
    ['a missing width counts as 0', [video(undefined, 15), video(320, 12)], 12, 0],
    ['a layer without a frame rate reads 0', [video(1920, undefined)], 0, 0],
    ['audio senders are not the share', [{ type: 'outbound-rtp', kind: 'audio', framesPerSecond: 50 }], 0, 0],
    ['the last succeeded pair gives the round trip', [pair('succeeded', 0.0123), pair('in-progress', 0.5), pair('succeeded', 0.0017)], 0, 2],
    ['a pair without a number is skipped', [pair('succeeded', 0.02), pair('succeeded', undefined)], 0, 20],
  ])('%s', (_name, entries, fps, rtt) => {
    const report = new Map(entries.map((e, i) => [String(i), e as Record<string, unknown>]));
    expect(parseSenderStats(report)).toEqual({ actualFps: fps, rttMs: rtt });
  });
});
