import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, it } from 'node:test';
import { WEB, control, openBrowser, tid } from '../lib/harness.mjs';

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
