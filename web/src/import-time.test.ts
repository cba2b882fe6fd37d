// Nothing runs at import time: loading any module of the app registers no handler, listener or
// timer and starts nothing; that is for the installs and the app's start, whose undo takes it all back.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, watchRegistrations, type Registration } from './test/registrations';

// Every module of the app but its entry (main.tsx mounts the app on purpose) and the tests.
const modules = import.meta.glob(['./**/*.ts', './**/*.tsx', '!./**/*.test.ts', '!./**/*.test.tsx', '!./test/**', '!./main.tsx', '!./**/*.d.ts']);

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const show = (list: Registration[]) => list.map((r) => `${r.what} at ${r.where}`);

describe('importing the app', () => {
  it('finds the modules to load', () => {
    // The glob itself could go wrong and leave the check below with nothing to look at.
    expect(Object.keys(modules)).toEqual(expect.arrayContaining(['./voice/voice.ts', './core/dispatcher.ts', './community/nav.ts', './chat/install.ts']));
  });

  it('registers and starts nothing in any module', async () => {
    // Fresh modules: the app the test setup installed holds its own registrations.
    vi.resetModules();
    const watch = watchRegistrations();
    let seen: Registration[];
    try {
      for (const load of Object.values(modules)) await load();
    } finally {
      seen = watch.stop();
    }
    expect(show(seen)).toEqual([]);
    // Loading the whole app anew takes a while on a busy machine.
  }, 120_000);
});

describe('installing and starting the app', () => {
  it('registers at the install and the start, and their undo takes every registration back', async () => {
    vi.resetModules();
    // No service: what the start asks for fails at once instead of waiting for its deadline.
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('offline')));
    const { installFeatures } = await import('./features');
    const { startApp } = await import('./core/startup');
    const installing = watchRegistrations();
    let installed: Registration[];
    let started: Registration[];
    try {
      // Neither undo is kept: the lists they close over go with them.
      let uninstall: (() => void) | null = installFeatures();
      const starting = watchRegistrations();
      let stop: (() => void) | null = startApp();
      started = starting.stop();
      stop();
      stop = null;
      uninstall();
      uninstall = null;
    } finally {
      installed = installing.stop();
    }
    await settle();
    // Each feature registered something, and the start listened and set its timers.
    for (const part of ['core', 'community', 'chat', 'voice']) expect(show(installed).some((r) => r.includes(`/web/src/${part}/`))).toBe(true);
    expect(started.map((r) => r.what)).toEqual(expect.arrayContaining(['setInterval', 'addEventListener(keydown)']));
    expect(show(installed.filter((r) => r.held()))).toEqual([]);
  }, 120_000);
});

describe('the watch', () => {
  // The guard above is only as good as what it sees: each kind of registration, made from the
  // app's own code, is caught, and what only creates objects is not.
  it.each([
    ['a callback into a set', 'Set.add', ['Set.add']],
    ['a handler into a map', 'Map.set', ['Map.set']],
    ['an entry holding a function into a list', 'Array.push', ['Array.push']],
    ['a window listener', 'addEventListener(keydown)', ['addEventListener(keydown)']],
    ['a timer', 'setInterval', ['setInterval']],
    ['a broadcast channel', 'new BroadcastChannel', ['new BroadcastChannel']],
    ['a window listener added by a constructor', 'addEventListener(keydown) in a constructor', ['addEventListener(keydown)']],
    ['a table built with its entries', 'table', []],
    ['an object wiring its own parts as it is made', 'wired', []],
  ])('sees %s as %j', async (_what, kind, expected) => {
    vi.resetModules();
    const watch = watchRegistrations();
    let seen: Registration[];
    try {
      const { plantRegistration } = await import('./test/planted-registration');
      plantRegistration(kind);
    } finally {
      seen = watch.stop();
    }
    expect(seen.map((r) => r.what)).toEqual(expected);
    for (const r of seen) expect(r.where).toMatch(/src\/test\/planted-registration\.ts:\d+/);
  });
});
