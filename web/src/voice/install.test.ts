import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, watchRegistrations, type Registration } from '../test/registrations';

afterEach(() => {
  vi.restoreAllMocks();
});

const onRoom = (list: Registration[]) => list.filter((r) => r.where.startsWith('/web/src/voice/room/')).map((r) => `${r.what} at ${r.where}`);

describe('the voice feature', () => {
  it('follows the room from its install to its undo, not from its import', async () => {
    // A registry of its own: the app the test setup installed holds its own registrations.
    vi.resetModules();
    const importing = watchRegistrations();
    let imported: Registration[];
    try {
      await import('./room');
      await import('./install');
    } finally {
      imported = importing.stop();
    }
    const { installVoice } = await import('./install');
    const installing = watchRegistrations();
    let installed: Registration[];
    try {
      let uninstall: (() => void) | null = installVoice();
      installed = installing.stop();
      // Whatever the room reports (participants, reconnects, the drop) reaches the call once installed.
      expect(onRoom(installed).length).toBeGreaterThanOrEqual(3);
      expect(onRoom(installed.filter((r) => !r.held()))).toEqual([]);
      uninstall();
      uninstall = null;
    } finally {
      installing.stop();
    }
    await settle();
    expect(onRoom(imported)).toEqual([]);
    expect(onRoom(installed.filter((r) => r.held()))).toEqual([]);
    // Loading the feature's modules anew takes a while on a busy machine.
  }, 60_000);
});
