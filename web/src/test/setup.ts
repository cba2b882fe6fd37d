// Every test runs against the app as it is composed: the core with its features registered.
// Installed before the first test rather than at import, so a test file's module mocks apply to the features too.
import { beforeAll } from 'vitest';

let installed = false;
beforeAll(async () => {
  if (installed) return;
  installed = true;
  const { installFeatures } = await import('../features');
  installFeatures();
  // The feature views load on first use in the app; loading them here keeps a test's first render from
  // waiting on the module transform.
  await Promise.all([import('../community/views'), import('../voice/views'), import('../chat/views')]);
});
