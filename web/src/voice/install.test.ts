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
    const follow = <A extends unknown[]>(name: 'onDrop' | 'onParticipantChange') => {
      const real = RoomController.prototype[name] as (this: unknown, ...args: A) => () => void;
      vi.spyOn(RoomController.prototype, name).mockImplementation(function (this: unknown, ...args: unknown[]) {
        count(name, 1);
        const off = real.apply(this, args as A);
        return () => {
          count(name, -1);
          off();
        };
      });
    };
    follow('onDrop');
    follow('onParticipantChange');

    const { installVoice } = await import('./install');
    expect(Object.fromEntries(live)).toEqual({});
    const uninstall = installVoice();
    expect(Object.fromEntries(live)).toEqual({ onDrop: 1, onParticipantChange: 1 });
    uninstall();
    expect(Object.fromEntries(live)).toEqual({ onDrop: 0, onParticipantChange: 0 });
  });
});
