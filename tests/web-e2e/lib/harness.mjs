// Shared helpers: the service's control routes, a browser with a fake native bridge, and waits.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CLIENT_VERSION } from '../../../shared/project.ts';

export { CLIENT_VERSION };

export const SERVICE = process.env.DEVSERVICE_URL ?? 'http://127.0.0.1:8080';
export const WEB = process.env.WEB_URL ?? 'http://127.0.0.1:4173';

export async function control(method, path, body) {
  const res = await fetch(`${SERVICE}/__control${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`control ${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : undefined;
}

/** Polls `check` until it returns a truthy value; fails with `what` after `tries` attempts. */
export async function eventually(what, check, tries = 100) {
  let last;
  for (let i = 0; i < tries; i++) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`never happened: ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

// Runs in the page before its own scripts: the desktop host's bridge, with the vault in localStorage.
function fakeBridge(version) {
  const VAULT = '__e2e_vault__';
  const handlers = new Map();
  const calls = [];
  const answers = {
    load_secure_session: () => localStorage.getItem(VAULT),
    save_secure_session: (args) => {
      if (typeof args?.payload !== 'string') throw new Error('save_secure_session: payload must be a string');
      localStorage.setItem(VAULT, args.payload);
      return null;
    },
    clear_secure_session: () => (localStorage.removeItem(VAULT), null),
    get_client_meta: () => ({ name: 'Qorvel', version, platform: 'linux' }),
    get_launch_deep_link: () => null,
    register_deep_link_protocol: () => null,
    get_active_game: () => null,
    show_os_notification: () => null,
    window_minimize: () => null,
    window_toggle_maximize: () => null,
    window_close: () => null,
  };
  window.__e2eCalls = calls;
  window.__e2eEmit = (event, payload) => {
    for (const h of handlers.get(event) ?? []) h({ event, payload });
  };
  window.__QORVEL_IPC__ = {
    invoke(name, args) {
      calls.push({ name, args });
      const answer = answers[name];
      if (!answer) return Promise.reject(`unknown command: ${name}`);
      try {
        return Promise.resolve(answer(args));
      } catch (e) {
        return Promise.reject(String(e.message ?? e));
      }
    },
    listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return Promise.resolve(() => handlers.get(event)?.delete(handler));
    },
  };
}

// WebRTC shows the host's own addresses as they are, not as mDNS names that the media server cannot resolve.
export const CHROMIUM_ARGS = [
  '--disable-features=WebRtcHideLocalIpsWithMdns',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** A browser with a fresh profile; `bridge: false` leaves the page as in a plain browser. */
export async function openBrowser({ bridge = true, args = [] } = {}) {
  const dir = await mkdtemp(join(tmpdir(), 'qorvel-e2e-'));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: [...CHROMIUM_ARGS, ...args],
    viewport: { width: 1240, height: 820 },
    timeout: 60_000,
  });
  context.setDefaultTimeout(15_000);
  if (bridge) await context.addInitScript(fakeBridge, CLIENT_VERSION);
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  return {
    context,
    page,
    errors,
    async close() {
      await context.close();
      await rm(dir, { recursive: true, force: true });
    },
  };
}

export const tid = (page, id) => page.locator(`[data-testid="${id}"]`);

let counter = 0;
/** A username no other test uses. */
export function uniqueName(prefix = 'user') {
  return `${prefix}_${process.pid % 10000}_${++counter}`;
}

/** Fills and submits the registration form. */
export async function registerThroughForm(page, username, password = 'password123') {
  await tid(page, 'auth-tab-register').click();
  await tid(page, 'auth-username').fill(username);
  await tid(page, 'auth-password').fill(password);
  await tid(page, 'auth-age-confirm').check();
  await tid(page, 'auth-terms').check();
  await tid(page, 'auth-privacy').check();
  await tid(page, 'auth-submit').click();
}

export async function signInThroughForm(page, username, password = 'password123') {
  await tid(page, 'auth-tab-login').click();
  await tid(page, 'auth-username').fill(username);
  await tid(page, 'auth-password').fill(password);
  await tid(page, 'auth-submit').click();
}

/** A signed-in page for a seeded account, through the sign-in form. */
export async function signOutThroughSettings(page) {
  await tid(page, 'user-panel-settings').click();
  await tid(page, 'settings-tab-security').click();
  await tid(page, 'settings-signout').click();
}

export async function signedInPage(browser) {
  const username = uniqueName('seed');
  await control('POST', '/seed', { users: [{ username, password: 'password123' }] });
  await browser.page.goto(WEB);
  await signInThroughForm(browser.page, username);
  await tid(browser.page, 'app-shell').waitFor();
  return username;
}

/** Sockets the service holds for a user. */
export async function socketsOf(username) {
  const sockets = await control('GET', '/sockets');
  return sockets.filter((s) => s.username === username);
}
