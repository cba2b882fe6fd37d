import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.restoreAllMocks();
});

describe('the voice feature', () => {
  it('follows the room from its install to its undo, not from its import', async () => {
    // A registry of its own: the app the test setup installed holds its own registrations.
    vi.resetModules();
    const { RoomController } = await import('./room');
    const live = new Map<string, number>();
    const count = (name: string, by: number) => live.set(name, (live.get(name) ?? 0) + by);
    // Each registration counts while its undo has not run.
    const tracked = (name: string, off: () => void) => {
      count(name, 1);
      return () => {
        count(name, -1);
        off();
      };
    };
    const proto = RoomController.prototype;
    const { onDrop, onParticipantChange } = proto;
    vi.spyOn(proto, 'onDrop').mockImplementation(function (this: InstanceType<typeof RoomController>, cb) {
      return tracked('onDrop', onDrop.call(this, cb));
    });
    vi.spyOn(proto, 'onParticipantChange').mockImplementation(function (this: InstanceType<typeof RoomController>, cb) {
      return tracked('onParticipantChange', onParticipantChange.call(this, cb));
    });

    const { installVoice } = await import('./install');
    expect(Object.fromEntries(live)).toEqual({});
    const uninstall = installVoice();
    expect(Object.fromEntries(live)).toEqual({ onDrop: 1, onParticipantChange: 1 });
    uninstall();
    expect(Object.fromEntries(live)).toEqual({ onDrop: 0, onParticipantChange: 0 });
    // Loading the feature's modules anew takes a while on a busy machine.
  }, 60_000);
});
