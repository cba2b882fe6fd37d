import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, it } from 'node:test';
import { CLIENT_VERSION, WEB, control, eventually, openBrowser, signOutThroughSettings, signedInPage, socketsOf, tid } from '../lib/harness.mjs';

const REQUIRED = {
  version: '0.9.5',
  minimumSupportedVersion: '0.9.5',
  forceUpdate: false,
  sizeBytes: 1000,
  downloadUrl: 'https://downloads.qorvel.invalid/Qorvel-0.9.5.exe',
  sha256: 'a'.repeat(64),
};

let b;
beforeEach(async () => {
  await control('POST', '/reset');
  b = await openBrowser();
});
afterEach(() => b.close());

async function connectedSocket(username) {
  return eventually('the page holds one socket', async () => {
    const sockets = await socketsOf(username);
    return sockets.length === 1 ? sockets[0] : null;
  });
}

describe('real-time socket', () => {
  it('reconnects with a fresh ticket after the service drops it', async () => {
    const username = await signedInPage(b);
    const first = await connectedSocket(username);
    await control('POST', '/sockets/close', { username, terminate: true });
    const second = await eventually('a new socket', async () => {
      const sockets = await socketsOf(username);
      return sockets.find((s) => s.id !== first.id);
    });
    assert.equal(second.version, CLIENT_VERSION);
    const tickets = await control('GET', '/requests?path=/api/v1/ws/ticket');
    assert.equal(tickets.filter((t) => t.status === 200).length, 2);
  });

  it('closes the socket on sign-out', async () => {
    const username = await signedInPage(b);
    await connectedSocket(username);
    await signOutThroughSettings(b.page);
    await tid(b.page, 'auth-screen').waitFor();
    await eventually('the socket is closed', async () => (await socketsOf(username)).length === 0);
  });
});

describe('update checks', () => {
  it('shows the forced update when the socket closes with 4426', async () => {
    const username = await signedInPage(b);
    await connectedSocket(username);
    await control('POST', '/release', REQUIRED);
    await control('POST', '/sockets/close', { username, code: 4426, reason: 'update' });
    await tid(b.page, 'forced-update').waitFor();
    assert.match(await tid(b.page, 'forced-update-required').innerText(), /v0\.9\.5/);
    assert.match(await tid(b.page, 'forced-update-current').innerText(), /v0\.9\.3/);
  });

  it('shows the forced update when a request is answered 426', async () => {
    const username = await signedInPage(b);
    await connectedSocket(username);
    await control('POST', '/release', REQUIRED);
    await control('POST', '/fail', { path: '/api/v1/ws/ticket', status: 426, code: 'upgrade_required', message: 'Update required' });
    await control('POST', '/sockets/close', { username, terminate: true });
    await tid(b.page, 'forced-update').waitFor();
  });

  it('covers the whole window, sign-in screen included, for a forced release', async () => {
    await control('POST', '/release', { ...REQUIRED, version: '0.9.4', minimumSupportedVersion: '0.9.0', forceUpdate: true });
    await b.page.goto(WEB);
    const cover = tid(b.page, 'forced-update');
    await cover.waitFor();
    assert.match(await tid(b.page, 'forced-update-required').innerText(), /v0\.9\.4/);
    const covered = await b.page.evaluate(() => {
      const top = document.elementFromPoint(window.innerWidth / 2, window.innerHeight / 2);
      return !!top?.closest('[data-testid="forced-update"]');
    });
    assert.ok(covered, 'the forced-update layer is on top');
    assert.ok(await tid(b.page, 'forced-update-download').isVisible(), 'the manual download is offered');
  });

  it('offers a newer optional release in the title bar without covering the window', async () => {
    await control('POST', '/release', { ...REQUIRED, version: '0.9.4', minimumSupportedVersion: '0.9.0' });
    await signedInPage(b);
    const button = tid(b.page, 'titlebar-update');
    await button.waitFor();
    assert.match(await button.innerText(), /v0\.9\.4/);
    assert.equal(await tid(b.page, 'forced-update').count(), 0);
  });
});
