// Every test runs against the app as it is composed: the core with its features registered.
// Installed before the first test rather than at import, so a test file's module mocks apply to the features too.
import { afterEach, beforeAll, beforeEach } from 'vitest';
import { dropQueuedFrames } from '../core/dispatcher';

let installed = false;
beforeAll(async () => {
  if (installed) return;
  installed = true;
  const { installFeatures } = await import('../features');
  installFeatures();
  // The feature views load on first use in the app; loading them here keeps a test's first render from
  // waiting on the module transform.
  await Promise.all([import('../community/views'), import('../voice/views'), import('../chat/views/chat-view')]);
});

// An error that reaches the window (a throw in an event handler, a read of a view gone stale) fails
// the test it happened in: the page shows such errors over the whole window.
let windowErrors: string[] = [];
if (typeof window !== 'undefined') {
  window.addEventListener('error', (e) => {
    const err: unknown = e.error;
    windowErrors.push(err instanceof Error ? err.message : String(err ?? e.message));
  });
}
beforeEach(() => {
  windowErrors = [];
});
afterEach(() => {
  // A frame one test left waiting for its batch never lands in the next test's stores.
  dropQueuedFrames();
  if (windowErrors.length) throw new Error(`uncaught in the page: ${windowErrors.join(' | ')}`);
});
