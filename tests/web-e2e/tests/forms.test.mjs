import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, it } from 'node:test';
import {
  WEB,
  control,
  eventually,
  openBrowser,
  registerThroughForm,
  signInThroughForm,
  signOutThroughSettings,
  signedInPage,
  socketsOf,
  tid,
  uniqueName,
} from '../lib/harness.mjs';

let b;
beforeEach(async () => {
  await control('POST', '/reset');
  b = await openBrowser();
});
afterEach(() => b.close());

/** Where each text's ink lies inside the field's line box (0 = its top). */
function inkInLineBox(el, texts) {
  const cs = getComputedStyle(el);
  const ctx = document.createElement('canvas').getContext('2d');
  ctx.font = `${cs.fontSize} ${cs.fontFamily}`;
  const line = parseFloat(cs.lineHeight);
  return texts.map((text) => {
    const m = ctx.measureText(text);
    const baseline = (line - (m.fontBoundingBoxAscent + m.fontBoundingBoxDescent)) / 2 + m.fontBoundingBoxAscent;
    return { text, line, top: baseline - m.actualBoundingBoxAscent, bottom: baseline + m.actualBoundingBoxDescent };
  });
}

describe('sign-in form fields', () => {
  it('shows the underscore of a monospaced username', async () => {
    await b.page.goto(WEB);
    const field = tid(b.page, 'auth-username');
    const shot = async (text) => {
      await field.fill(text);
      await field.evaluate((el) => el.blur());
      return field.screenshot();
    };
    const withUnderscore = await shot('ksa_gamer');
    const withSpace = await shot('ksa gamer');
    assert.notDeepEqual(withUnderscore, withSpace, 'the underscore is drawn');
  });

  it('keeps Latin, underscores and vowelled Arabic inside the line box of its fields', async () => {
    await b.page.goto(WEB);
    await tid(b.page, 'auth-tab-register').click();
    for (const id of ['auth-username', 'auth-display-name', 'auth-password']) {
      const ink = await tid(b.page, id).evaluate(inkInLineBox, ['ksa_gamer', 'مرحباً بِكُم', 'ـٍـ', 'Ágy']);
      for (const { text, line, top, bottom } of ink) {
        assert.ok(top >= 0 && bottom <= line, `${id}: "${text}" spans ${top}..${bottom} of ${line}`);
      }
    }
  });

  it('shows its own message for an unticked consent and sends nothing', async () => {
    await b.page.goto(WEB);
    await tid(b.page, 'auth-tab-register').click();
    await tid(b.page, 'auth-username').fill('new_user');
    await tid(b.page, 'auth-password').fill('password123');
    await tid(b.page, 'auth-age-confirm').check();
    await tid(b.page, 'auth-privacy').check();
    await tid(b.page, 'auth-password').press('Enter');
    await tid(b.page, 'auth-terms-error').waitFor();
    assert.equal(await tid(b.page, 'auth-terms').getAttribute('aria-invalid'), 'true');
    assert.equal(await b.page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'auth-terms');
    assert.equal(await tid(b.page, 'auth-terms').evaluate((el) => el.validationMessage), '', 'no engine bubble');
    assert.deepEqual(await control('GET', '/requests?path=/api/v1/auth/register'), []);
  });
});

describe('first screens against the service', () => {
  it('a sign-in the service never answers ends in a visible error, and trying again works', async () => {
    const username = uniqueName('slow');
    await control('POST', '/seed', { users: [{ username, password: 'password123' }] });
    await control('POST', '/delay', { path: '/api/v1/auth/login', ms: 60_000, count: 1 });
    await b.page.goto(WEB);
    const started = Date.now();
    await signInThroughForm(b.page, username);
    await tid(b.page, 'auth-error').getByText('لم يرد الخادم في الوقت المحدد', { exact: false }).waitFor({ timeout: 20_000 });
    const waited = Date.now() - started;
    assert.ok(waited < 16_000, `the error came after ${waited} ms`);
    assert.equal(await tid(b.page, 'auth-submit').isEnabled(), true);
    await tid(b.page, 'auth-password').fill('password123');
    await tid(b.page, 'auth-submit').click();
    await tid(b.page, 'app-shell').waitFor();
  });

  it('the connection indicator shows a dropped socket at once and its return', async () => {
    const username = await signedInPage(b);
    const status = tid(b.page, 'titlebar-status');
    await status.getByText('متصل', { exact: true }).waitFor();
    await eventually('the socket is open', async () => (await socketsOf(username)).length > 0);
    await control('POST', '/delay', { path: '/api/v1/ws/ticket', ms: 4000, count: 1 });
    await control('POST', '/sockets/close', { terminate: true });
    await status.getByText('غير متصل', { exact: true }).waitFor({ timeout: 3000 });
    await status.getByText('متصل', { exact: true }).waitFor({ timeout: 20_000 });
  });

  it('closing the settings unchanged sends nothing', async () => {
    await signedInPage(b);
    await tid(b.page, 'user-panel-settings').click();
    await tid(b.page, 'user-settings').waitFor();
    await b.page.keyboard.press('Escape');
    await tid(b.page, 'user-settings').waitFor({ state: 'detached' });
    await b.page.waitForTimeout(300);
    const patches = (await control('GET', '/requests?path=/api/v1/users/me')).filter((r) => r.method === 'PATCH');
    assert.deepEqual(patches, []);
  });

  it('after sign-out the form is empty, unticked, and the username field has the focus', async () => {
    const username = uniqueName('out');
    await b.page.goto(WEB);
    await tid(b.page, 'auth-tab-register').click();
    await tid(b.page, 'auth-display-name').fill('سارة');
    await registerThroughForm(b.page, username);
    await tid(b.page, 'app-shell').waitFor();
    await signOutThroughSettings(b.page);
    await tid(b.page, 'auth-screen').waitFor();
    assert.equal(await b.page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'auth-username');
    assert.equal(await tid(b.page, 'auth-username').inputValue(), '');
    await tid(b.page, 'auth-tab-register').click();
    assert.equal(await tid(b.page, 'auth-display-name').inputValue(), '');
    for (const box of ['auth-age-confirm', 'auth-parental', 'auth-terms', 'auth-privacy']) {
      assert.equal(await tid(b.page, box).isChecked(), false, box);
    }
  });
});
