import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, it } from 'node:test';
import {
  CLIENT_VERSION,
  WEB,
  control,
  eventually,
  openBrowser,
  registerThroughForm,
  signInThroughForm,
  signOutThroughSettings,
  tid,
  uniqueName,
} from '../lib/harness.mjs';

let b;
beforeEach(async () => {
  await control('POST', '/reset');
  b = await openBrowser();
});
afterEach(() => b.close());

const vault = (page) => page.evaluate(() => localStorage.getItem('__e2e_vault__'));

describe('sign-in and session', () => {
  it('registers, signs out and signs in again', async () => {
    const { page } = b;
    const username = uniqueName('reg');
    await page.goto(WEB);
    await registerThroughForm(page, username);
    await tid(page, 'app-shell').waitFor();

    const [reg] = await control('GET', '/requests?path=/api/v1/auth/register');
    assert.equal(reg.status, 201);
    assert.equal(reg.clientVersion, CLIENT_VERSION);
    assert.equal(reg.body.username, username);
    assert.equal(reg.body.termsAccepted, true);
    const saved = JSON.parse(await vault(page));
    assert.ok(saved.accessToken && saved.refreshToken, 'the session is in the vault');
    assert.equal(saved.user.username, username);

    await signOutThroughSettings(page);
    await tid(page, 'auth-screen').waitFor();
    await eventually('the vault is cleared', async () => (await vault(page)) === null);
    const logout = await control('GET', '/requests?path=/api/v1/auth/logout');
    assert.equal(logout.length, 1);
    assert.equal(logout[0].body.refreshToken, '[redacted]', 'logout names the session it ends');

    await signInThroughForm(page, username);
    await tid(page, 'app-shell').waitFor();
  });

  it('shows the service message for a wrong password and stays signed out', async () => {
    const { page } = b;
    const username = uniqueName('wrong');
    await control('POST', '/seed', { users: [{ username, password: 'password123' }] });
    await page.goto(WEB);
    await signInThroughForm(page, username, 'not-the-password');
    await assert.doesNotReject(tid(page, 'auth-error').getByText('اسم المستخدم أو كلمة المرور غير صحيحة.').waitFor());
    assert.equal(await vault(page), null);
  });

  it('restores the session on reload, refreshing an expired access token', async () => {
    const { page } = b;
    const username = uniqueName('restore');
    await control('POST', '/seed', { users: [{ username, password: 'password123' }] });
    await page.goto(WEB);
    await signInThroughForm(page, username);
    await tid(page, 'app-shell').waitFor();

    await page.reload();
    await tid(page, 'app-shell').waitFor();
    assert.equal(await tid(page, 'auth-screen').count(), 0);

    await control('POST', '/tokens/expire', { username });
    const before = JSON.parse(await vault(page)).refreshToken;
    await page.reload();
    await tid(page, 'app-shell').waitFor();
    const refreshes = await control('GET', '/requests?path=/api/v1/auth/refresh');
    assert.ok(
      refreshes.some((r) => r.status === 200),
      'the expired token was refreshed',
    );
    await eventually('the rotated refresh token is saved', async () => JSON.parse(await vault(page)).refreshToken !== before);
  });

  it('returns to the sign-in screen when the service refuses the saved session', async () => {
    const { page } = b;
    const username = uniqueName('gone');
    await control('POST', '/seed', { users: [{ username, password: 'password123' }] });
    await page.goto(WEB);
    await signInThroughForm(page, username);
    await tid(page, 'app-shell').waitFor();

    await control('POST', '/reset');
    await page.reload();
    await tid(page, 'auth-screen').waitFor();
    await eventually('the refused session is cleared', async () => (await vault(page)) === null);
  });

  it('works in a plain browser without the native bridge', async () => {
    const plain = await openBrowser({ bridge: false });
    try {
      await plain.page.goto(WEB);
      await registerThroughForm(plain.page, uniqueName('plain'));
      await tid(plain.page, 'app-shell').waitFor();
      assert.deepEqual(plain.errors, []);
    } finally {
      await plain.close();
    }
  });
});
