// Two users in two browsers chatting in one channel against the local service.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { WEB, control, eventually, openBrowser, signInThroughForm, tid, uniqueName } from '../lib/harness.mjs';

const HOSTILE = '<img src=x onerror="window.__pwned=1"><b>Bold</b> \u202Egnp.exe';
// A one-pixel PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

let a;
let b;
let names;
let channelId;

const rows = (page) => tid(page, 'message-row');
const texts = (page) => page.locator('[data-testid="message-text"]').allInnerTexts();
const countOf = async (page, text) => (await texts(page)).filter((t) => t === text).length;

async function say(page, text) {
  await tid(page, 'composer').fill(text);
  await tid(page, 'composer').press('Enter');
}

before(async () => {
  await control('POST', '/reset');
  names = { a: uniqueName('cara'), b: uniqueName('dan') };
  await control('POST', '/seed', {
    users: [
      { username: names.a, password: 'password123' },
      { username: names.b, password: 'password123' },
    ],
  });
  const { servers } = await control('POST', '/seed', {
    servers: [{ name: 'Chat', owner: names.a, members: [{ username: names.b }], channels: [{ name: 'general', kind: 'text' }] }],
  });
  channelId = servers[0].channels[0].id;
  await control('POST', '/seed', { messages: [{ channel: channelId, author: names.a, content: 'old', count: 120 }] });
  a = await openBrowser({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
  b = await openBrowser({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
  for (const [browser, name] of [
    [a, names.a],
    [b, names.b],
  ]) {
    await browser.page.goto(WEB);
    await signInThroughForm(browser.page, name);
    await tid(browser.page, 'chat-view').waitFor();
    await eventually('the newest page', async () => (await rows(browser.page).count()) === 50);
  }
});
after(async () => {
  await a?.close();
  await b?.close();
});

describe('chat between two users', () => {
  it('pages older history in without duplicates', async () => {
    await tid(a.page, 'load-older').click();
    await eventually('100 messages', async () => (await rows(a.page).count()) === 100);
    await tid(a.page, 'load-older').click();
    await eventually('all 120', async () => (await rows(a.page).count()) === 120);
    assert.equal(await tid(a.page, 'load-older').count(), 0);
    const all = await texts(a.page);
    assert.equal(new Set(all).size, 120);
    assert.equal(all[0], 'old 1');
  });

  it('a message appears live for the other user exactly once, also when the reply comes after the broadcast', async () => {
    await control('POST', '/chat/reply-delay', { count: 1, ms: 400 });
    await say(a.page, 'hello dan');
    await eventually('B sees it', async () => (await countOf(b.page, 'hello dan')) === 1);
    await eventually('A sees it', async () => (await countOf(a.page, 'hello dan')) === 1);
    await new Promise((r) => setTimeout(r, 600));
    assert.equal(await countOf(a.page, 'hello dan'), 1);
    assert.equal(await countOf(b.page, 'hello dan'), 1);
  });

  it('shows the typing line to the other user', async () => {
    await tid(b.page, 'composer').pressSequentially('ty');
    await eventually('typing line', async () => (await tid(a.page, 'typing-line').innerText()).includes('...'));
    await tid(b.page, 'composer').fill('');
  });

  it('reply and reaction round trips', async () => {
    const row = b.page.locator('[data-testid="message-row"]', { hasText: 'hello dan' });
    await row.hover();
    await row.locator('[data-testid="reply"]').click();
    await tid(b.page, 'reply-bar').waitFor();
    await say(b.page, 'hi cara');
    const replyRow = a.page.locator('[data-testid="message-row"]', { hasText: 'hi cara' });
    await eventually('A sees the quote', async () => (await replyRow.locator('[data-testid="reply-quote"]').innerText()).includes('hello dan'));

    await replyRow.hover();
    await replyRow.getByRole('button', { name: 'تفاعل 👍' }).click();
    const bRow = b.page.locator('[data-testid="message-row"]', { hasText: 'hi cara' });
    await eventually('B sees the reaction', async () => (await bRow.locator('[data-testid="reaction"]').innerText()).includes('1'));
  });

  it('renders a hostile message as text', async () => {
    await say(b.page, HOSTILE);
    await eventually('A shows it', async () => (await countOf(a.page, HOSTILE)) === 1);
    assert.equal(await a.page.evaluate(() => window.__pwned), undefined);
    assert.equal(await a.page.locator('[data-testid="message-text"] b, [data-testid="message-text"] img').count(), 0);
  });

  it('an uploaded picture shows inline and a document downloads', async () => {
    await tid(a.page, 'file-chooser').setInputFiles([
      { name: 'dot.png', mimeType: 'image/png', buffer: PNG },
      { name: 'notes.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 test') },
    ]);
    await eventually('two pending', async () => (await tid(a.page, 'pending-attachment').count()) === 2);
    await say(a.page, 'files');
    const img = b.page.locator('[data-testid="attachment-image"]').last();
    await img.waitFor();
    await eventually('the picture loaded', () => img.evaluate((el) => el.complete && el.naturalWidth === 1));
    const link = b.page.locator('[data-testid="attachment-file"]').last();
    const href = await link.getAttribute('href');
    const res = await fetch(href);
    assert.equal(res.headers.get('x-content-type-options'), 'nosniff');
    assert.match(res.headers.get('content-disposition'), /^attachment/);
  });

  it('a GIF picked from the library by one user shows for the other, loaded from the app itself', async () => {
    const hosts = new Set();
    b.page.on('request', (r) => hosts.add(new URL(r.url()).host));
    await tid(a.page, 'composer').fill('');
    await a.page.getByLabel('اختيار GIF').click();
    await tid(a.page, 'gif-tab-cats').click();
    const entry = a.page.locator('[data-testid="gif-entry"][data-gif-id="c4"]');
    await eventually('the picker shows its own file', () => entry.locator('img').evaluate((el) => el.complete && el.naturalWidth === 120));
    await entry.locator('[data-testid="gif-pick"]').click();
    const link = await tid(a.page, 'composer').inputValue();
    assert.match(link, /\/gifs\/party-parrot\.gif$/);
    await tid(a.page, 'composer').press('Enter');
    const gif = b.page.locator('[data-testid="message-gif"]').last();
    await gif.waitFor();
    assert.equal(await gif.getAttribute('src'), link);
    await eventually('B shows the animation', () => gif.evaluate((el) => el.complete && el.naturalWidth === 120));
    assert.equal(await countOf(b.page, link), 1);
    assert.deepEqual(
      [...hosts].filter((h) => !h.startsWith('127.0.0.1')),
      [],
    );
  });

  it('a failed send shows "not sent" and retry delivers it', async () => {
    await control('POST', '/fail', { count: 1, status: 500, method: 'POST', path: `/api/v1/channels/${channelId}/messages` });
    await say(a.page, 'second try');
    await tid(a.page, 'not-sent').waitFor();
    assert.equal(await countOf(b.page, 'second try'), 0);
    await tid(a.page, 'retry-send').click();
    await tid(a.page, 'not-sent').waitFor({ state: 'detached' });
    await eventually('B gets it once', async () => (await countOf(b.page, 'second try')) === 1);
    assert.equal(await countOf(a.page, 'second try'), 1);
  });

  it('a deletion propagates', async () => {
    await say(a.page, 'delete me');
    await eventually('B sees it', async () => (await countOf(b.page, 'delete me')) === 1);
    const row = a.page.locator('[data-testid="message-row"]', { hasText: 'delete me' });
    await row.hover();
    await row.locator('[data-testid="delete"]').click();
    await eventually('gone for B', async () => (await countOf(b.page, 'delete me')) === 0);
  });

  it('a voice message from the fake microphone is sent and plays for the other user', async () => {
    const before = await tid(b.page, 'voice-player').count();
    await tid(a.page, 'record').click();
    await tid(a.page, 'recording-bar').waitFor();
    await new Promise((r) => setTimeout(r, 1500));
    await tid(a.page, 'send-voice').click();
    await eventually('B has a player', async () => (await tid(b.page, 'voice-player').count()) === before + 1);
    const player = tid(b.page, 'voice-player').last();
    await player.getByRole('button', { name: 'Play voice note' }).click();
    await eventually('it plays', () => player.locator('audio').evaluate((el) => el.currentTime > 0 || el.ended));
  });
});
