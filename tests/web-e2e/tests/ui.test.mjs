import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, it } from 'node:test';
import { WEB, control, openBrowser, signedInPage, tid } from '../lib/harness.mjs';

let b;
beforeEach(async () => {
  await control('POST', '/reset');
  b = await openBrowser();
});
afterEach(() => b.close());

const direction = (page) => page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]);

describe('page and guards', () => {
  it('starts right-to-left in Arabic with its title', async () => {
    await b.page.goto(WEB);
    await tid(b.page, 'auth-screen').waitFor();
    assert.deepEqual(await direction(b.page), ['ar', 'rtl']);
    assert.equal(await b.page.title(), 'قورفل — Qorvel');
  });

  it('shows a thrown error in the error box, as text, and keeps the page running', async () => {
    await b.page.goto(WEB);
    await tid(b.page, 'auth-screen').waitFor();
    await b.page.evaluate(() => {
      setTimeout(() => {
        throw new Error('<img src=x data-injected=1>boom');
      });
    });
    const box = b.page.locator('#err-box');
    await box.getByText('CRITICAL RUNTIME ERROR:').waitFor();
    assert.match(await box.innerText(), /<img src=x data-injected=1>boom/);
    assert.equal(await box.locator('img').count(), 0, 'the message is not markup');
    assert.equal(await tid(b.page, 'auth-screen').count(), 1);
  });

  it("leaves the engine's resize-observer loop note out of the error box", async () => {
    await b.page.goto(WEB);
    await tid(b.page, 'auth-screen').waitFor();
    const noted = await b.page.evaluate(
      () =>
        new Promise((resolve) => {
          window.addEventListener('error', (e) => resolve(e.message), { once: true });
          // An observer that grows what it watches every time: the engine defers the rest and says so.
          const el = document.body.appendChild(document.createElement('div'));
          new ResizeObserver(() => (el.style.height = `${el.offsetHeight + 1}px`)).observe(el);
        }),
    );
    assert.match(noted, /^ResizeObserver loop /);
    await b.page.waitForTimeout(200);
    assert.equal(await b.page.locator('#err-box').count(), 0);
  });
});

describe('title bar and palette', () => {
  it('flips the direction with the language switch and back', async () => {
    await signedInPage(b);
    await tid(b.page, 'titlebar-lang').click();
    assert.deepEqual(await direction(b.page), ['en', 'ltr']);
    await tid(b.page, 'titlebar-lang').click();
    assert.deepEqual(await direction(b.page), ['ar', 'rtl']);
  });

  it('opens the palette with Ctrl+K and closes it with Escape', async () => {
    await signedInPage(b);
    await b.page.keyboard.press('Control+K');
    await tid(b.page, 'command-palette').waitFor();
    await b.page.keyboard.press('Escape');
    await tid(b.page, 'command-palette').waitFor({ state: 'detached' });
  });

  it('switches the language from the palette', async () => {
    await signedInPage(b);
    await b.page.keyboard.press('Control+K');
    await tid(b.page, 'palette-input').fill('english');
    await b.page.keyboard.press('Enter');
    await tid(b.page, 'command-palette').waitFor({ state: 'detached' });
    assert.deepEqual(await direction(b.page), ['en', 'ltr']);
  });
});
