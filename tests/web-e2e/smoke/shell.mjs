// Smoke run inside the real shell: the page loads, its guard script runs, and sign-in works.
// Expects the shell's remote-debugging endpoint in CDP_URL and the local service in DEVSERVICE_URL.
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { control, eventually, registerThroughForm, tid, uniqueName } from '../lib/harness.mjs';

const cdp = process.env.CDP_URL;
if (!cdp) throw new Error('CDP_URL is not set');

const browser = await chromium.connectOverCDP(cdp, { timeout: 30_000 });
try {
  const page = await eventually('the shell shows its page', () =>
    browser.contexts().flatMap((c) => c.pages()).find((p) => !p.url().startsWith('devtools:')),
  );
  page.setDefaultTimeout(20_000);
  await tid(page, 'auth-screen').waitFor();
  console.log(`page loaded: ${page.url()}`);
  assert.equal(await page.evaluate(() => typeof window.__QORVEL_IPC__?.invoke), 'function', 'the native bridge is present');

  // The inline guard turns an uncaught error into the error box.
  await page.evaluate(() => setTimeout(() => { throw new Error('shell smoke probe'); }));
  await page.locator('#err-box').getByText('shell smoke probe').waitFor();
  await page.evaluate(() => document.getElementById('err-box')?.remove());
  console.log('guard script ran');

  await control('POST', '/reset');
  await registerThroughForm(page, uniqueName('shell'));
  await tid(page, 'app-shell').waitFor();
  const [reg] = await control('GET', '/requests?path=/api/v1/auth/register');
  assert.equal(reg?.status, 201);
  console.log('sign-in against the local service works');
  console.log('shell smoke: passed');
} finally {
  await browser.close().catch(() => {});
}
