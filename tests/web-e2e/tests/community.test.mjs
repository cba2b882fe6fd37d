// Two users in two browsers against the local service: servers, invites, members, channels, friends and messages.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { SERVICE, WEB, control, eventually, openBrowser, registerThroughForm, socketsOf, tid, uniqueName } from '../lib/harness.mjs';

const MARKUP = '<img src=x onerror="window.__pwned=1"><b>Bold</b>';

let a;
let b;
let names;

async function signUp(browser, username) {
  await browser.page.goto(WEB);
  await registerThroughForm(browser.page, username);
  await tid(browser.page, 'app-shell').waitFor();
}

/** Answers the window's own confirmation dialog. */
async function confirm(page) {
  await tid(page, 'confirm-ok').click();
}

const channelNames = (page) => page.locator('[data-testid="channel-sidebar"] [data-channel-id]').allInnerTexts();

before(async () => {
  await control('POST', '/reset');
  a = await openBrowser();
  b = await openBrowser();
  names = { a: uniqueName('ana'), b: uniqueName('ben') };
});
after(async () => {
  await a?.close();
  await b?.close();
});

describe('two users in one server', () => {
  it('the first sign-up makes a server with its channels', async () => {
    await signUp(a, names.a);
    await tid(a.page, 'server-rail-item').first().waitFor();
    assert.equal(await tid(a.page, 'server-rail-item').count(), 1);
    assert.equal(
      await tid(a.page, 'server-header')
        .innerText()
        .then((t) => t.includes('قورفلي الأول')),
      true,
    );
    await tid(a.page, 'text-channel').first().waitFor();
    assert.equal(await tid(a.page, 'text-channel').first().getAttribute('data-active'), 'true');
  });

  it('A invites, B joins with the code, and A sees B appear online', async () => {
    await tid(a.page, 'server-header').click();
    await tid(a.page, 'server-menu-invite').click();
    const code = await eventually('an invite code', () => tid(a.page, 'invite-code').inputValue());
    assert.match(code, /^[A-Za-z0-9_-]+$/);
    await a.page.keyboard.press('Escape');

    await signUp(b, names.b);
    await tid(b.page, 'server-rail-add').click();
    await tid(b.page, 'server-modal-to-join').click();
    await tid(b.page, 'invite-code-input').fill(`  qorvel://invite/${code}/ `);
    await tid(b.page, 'invite-join-submit').click();
    await tid(b.page, 'server-modal').waitFor({ state: 'detached' });
    await eventually('B has both servers', async () => (await tid(b.page, 'server-rail-item').count()) === 2);

    const row = a.page.locator(`[data-testid="member-row"]:has-text("${names.b}")`);
    await row.waitFor();
    await eventually('B shows online to A', async () => (await row.getAttribute('data-online')) === 'true');
  });

  it('a bad invite code is refused in the dialog without a request', async () => {
    await tid(b.page, 'server-rail-add').click();
    await tid(b.page, 'server-modal-to-join').click();
    const since = (await control('GET', '/requests')).at(-1)?.seq ?? 0;
    await tid(b.page, 'invite-code-input').fill('../../servers');
    await tid(b.page, 'invite-join-submit').click();
    await tid(b.page, 'server-modal-error').waitFor();
    const joins = (await control('GET', `/requests?since=${since}&path=/api/v1/invites`)).length;
    assert.equal(joins, 0);
    await tid(b.page, 'invite-code-input').fill('NoSuchCode');
    await tid(b.page, 'invite-join-submit').click();
    await eventually('the service message', async () =>
      (await tid(b.page, 'server-modal-error').innerText()).includes('كود الدعوة غير صالح أو منتهي الصلاحية'),
    );
    await b.page.keyboard.press('Escape');
  });

  it('A creates a text and a voice channel and B sees both live', async () => {
    for (const [kind, name] of [
      ['text', 'news'],
      ['voice', 'lounge'],
    ]) {
      await tid(a.page, `add-channel-${kind}`).click();
      await tid(a.page, 'channel-name-input').fill(name);
      await tid(a.page, 'channel-create-submit').click();
      await tid(a.page, 'create-channel-modal').waitFor({ state: 'detached' });
    }
    await eventually('B sees both channels', async () => {
      const shown = await channelNames(b.page);
      return shown.some((t) => t.includes('news')) && shown.some((t) => t.includes('lounge'));
    });
    const aNames = await channelNames(a.page);
    assert.equal(aNames.filter((t) => t.includes('news')).length, 1, 'no duplicate on the creator side');
  });

  it('a dropped socket reconnects and subscribes again, so the next channel still reaches B', async () => {
    await control('POST', '/sockets/close', { username: names.b, terminate: true });
    await eventually(
      'B reconnected and subscribed',
      async () => {
        const s = await socketsOf(names.b);
        return s.length > 0 && s.every((x) => x.subscriptions.length > 0);
      },
      150,
    );
    await tid(a.page, 'add-channel-text').click();
    await tid(a.page, 'channel-name-input').fill('after-reconnect');
    await tid(a.page, 'channel-create-submit').click();
    await eventually('B sees the new channel', async () => (await channelNames(b.page)).some((t) => t.includes('after-reconnect')));
  });

  it('a display name full of markup shows as text', async () => {
    const token = await b.page.evaluate(() => JSON.parse(localStorage.getItem('__e2e_vault__') ?? '{}').accessToken);
    const res = await fetch(`${SERVICE}/api/v1/users/me`, {
      method: 'PATCH',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, 'X-Client-Version': '0.9.3' },
      body: JSON.stringify({ displayName: MARKUP }),
    });
    assert.equal(res.status, 200);
    const row = a.page.locator(`[data-testid="member-row"][data-online="true"] [data-testid="member-name"]`, { hasText: 'Bold' });
    await row.waitFor();
    assert.equal(await row.innerText(), MARKUP);
    assert.equal(await a.page.locator('[data-testid="member-list"] img[src="x"], [data-testid="member-list"] b').count(), 0);
    assert.equal(await a.page.evaluate(() => window.__pwned), undefined);
  });

  it('A kicks B after confirming, and B leaves the server', async () => {
    const row = a.page.locator(`[data-testid="member-row"][data-online="true"]`, { hasText: 'Bold' });
    await row.click({ button: 'right' });
    await tid(a.page, 'member-menu-kick').click();
    await tid(a.page, 'confirm-dialog').waitFor();
    await confirm(a.page);
    await row.waitFor({ state: 'detached' });
    await eventually('B has one server left', async () => (await tid(b.page, 'server-rail-item').count()) === 1);
    const bChannels = await channelNames(b.page);
    assert.equal(
      bChannels.some((t) => t.includes('news')),
      false,
    );
  });
});

describe('friends and direct messages', () => {
  it('B sends a request, A accepts, and they open one thread', async () => {
    await tid(b.page, 'server-rail-dms').click();
    await tid(b.page, 'friends-view').waitFor();
    await tid(b.page, 'friends-tab-add').click();
    await tid(b.page, 'add-friend-input').fill(names.a);
    await tid(b.page, 'add-friend-submit').click();
    await tid(b.page, 'friends-action-message').waitFor();

    await tid(a.page, 'server-rail-dms').click();
    await tid(a.page, 'friends-view').waitFor();
    await tid(a.page, 'friends-tab-pending').click();
    await tid(a.page, 'accept-request').click();
    await eventually('A accepted', async () => (await tid(a.page, 'friends-action-message').innerText()).includes('تم قبول'));
    await tid(a.page, 'friends-tab-all').click();
    await tid(a.page, 'friend-row').first().waitFor();
    await tid(a.page, 'friend-dm').first().click();
    await eventually('A has a thread with B', async () => (await tid(a.page, 'dm-thread').count()) === 1);

    await tid(b.page, 'friends-tab-all').click();
    await eventually('B sees A as a friend', async () => (await tid(b.page, 'friend-row').count()) === 1);
    await tid(b.page, 'dm-search').fill(names.a);
    await b.page.keyboard.press('Enter');
    await eventually('B has the same thread', async () => (await tid(b.page, 'dm-thread').count()) === 1);
    const threads = await control('GET', '/requests?path=/api/v1/dms');
    assert.ok(threads.length >= 2);
  });

  it('a DM with an unknown user opens nothing and says why', async () => {
    await tid(b.page, 'dm-search').fill('nobody_here');
    await b.page.keyboard.press('Enter');
    await b.page.getByText('المستخدم غير موجود.').first().waitFor();
    assert.equal(await tid(b.page, 'dm-thread').count(), 1);
  });

  it('no page errors', () => {
    assert.deepEqual([...a.errors, ...b.errors].map(String), []);
  });
});
