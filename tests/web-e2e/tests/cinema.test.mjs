// Watch-together with two users in one call on the real media server: the stand-in player script is served
// in place of the platform's, so the page's own player code runs unchanged.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { SERVICE, WEB, control, eventually, openBrowser, signInThroughForm, tid, uniqueName } from '../lib/harness.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../../..');
const DEPLOY = JSON.parse(readFileSync(join(ROOT, 'config/deploy.json'), 'utf8'));
const MEDIA_ARGS = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required'];
const LINK = 'https://www.youtube.com/watch?v=abcdefghijk';
const IGNORED = 'تم تجاهل عرض مشترك برابط غير مسموح به.';

const mediaServer = (() => {
  try {
    const path = execFileSync('bash', ['-c', `source "${ROOT}/scripts/media-env.sh" && echo "$LIVEKIT_SERVER"`], { encoding: 'utf8' }).trim();
    return path && existsSync(path) ? path : null;
  } catch {
    return null;
  }
})();

const portOpen = (port) =>
  new Promise((resolve) => {
    const s = connect(port, '127.0.0.1');
    s.once('connect', () => (s.destroy(), resolve(true)));
    s.once('error', () => resolve(false));
  });

async function api(method, path, body, token) {
  const res = await fetch(`${SERVICE}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', 'X-Client-Version': '99.0.0', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : undefined;
}

/** The stand-in player's view of the last player the page made. */
const playerOf = (page) =>
  page.evaluate(() => {
    const all = window.YT?.Player?.instances ?? [];
    const p = [...all].reverse().find((x) => !x.destroyed);
    return p ? { videoId: p.videoId, state: p.state, time: p.now() } : null;
  });

/** Waits until B's player satisfies `check`, and returns how long that took after `since`. */
async function followed(page, what, check, since) {
  await eventually(what, async () => check(await playerOf(page)), 40);
  return Date.now() - since;
}

let media;
let tmp;
let a;
let b;
let voiceId;
const names = { a: uniqueName('host'), b: uniqueName('guest') };

describe('watch together in a call', { skip: mediaServer ? false : 'the media server is not built (scripts/setup.sh builds it)' }, () => {
  before(async () => {
    tmp = mkdtempSync(join(tmpdir(), 'qorvel-cinema-'));
    const locked = join(tmp, 'locked');
    // Outside a network of its own (scripts/private-net.sh) the media server's port is shared with other
    // suites: take its lock for as long as it runs. The
    // server also stops when this process goes away without its clean-up (its input closes), so a test
    // run cut short never keeps the lock; and the wait for the lock ends before the file's own time limit.
    const lock = process.env.QORVEL_PRIVATE_NET ? [] : ['flock', '-w', '90', '/tmp/qorvel-7880.lock'];
    const [command, ...args] = [
      ...lock,
      'bash',
      '-c',
      `: > "${locked}"; bash "${ROOT}/scripts/media-server.sh" <&- & server=$!; read -r _; kill -KILL $server; wait $server`,
    ];
    media = spawn(command, args, {
      env: { ...process.env, QORVEL_TOOLS_DIR: dirname(dirname(mediaServer)) },
      stdio: ['pipe', 'ignore', 'ignore'],
      detached: true,
    });
    await eventually('the media port lock', () => existsSync(locked), 950);
    await eventually('the media server', () => portOpen(7880), 200);

    const regs = [];
    for (const username of [names.a, names.b]) {
      regs.push(
        await api('POST', '/api/v1/auth/register', { username, password: 'password123', ageConfirmed: true, termsAccepted: true, privacyAccepted: true }),
      );
    }
    const server = await api('POST', '/api/v1/servers', { name: 'Cinema' }, regs[0].accessToken);
    const { code } = await api('POST', `/api/v1/servers/${server.id}/invites`, {}, regs[0].accessToken);
    await api('POST', `/api/v1/invites/${code}/join`, {}, regs[1].accessToken);
    const channels = await api('GET', `/api/v1/servers/${server.id}/channels`, undefined, regs[0].accessToken);
    voiceId = channels.find((c) => c.kind === 'voice').id;
    const serverId = server.id;

    const fakePlayer = await (await fetch(`${SERVICE}/__fake/player-api.js`)).text();
    for (const [key, username] of [
      ['a', names.a],
      ['b', names.b],
    ]) {
      const browser = await openBrowser({ args: MEDIA_ARGS });
      await browser.context.route(DEPLOY.VIDEO_PLATFORM_SCRIPT_URL, (route) =>
        route.fulfill({ status: 200, contentType: 'application/javascript', body: fakePlayer }),
      );
      await browser.page.goto(WEB);
      await signInThroughForm(browser.page, username);
      await tid(browser.page, 'app-shell').waitFor();
      await browser.page.locator(`[data-testid="server-rail-item"][data-server-id="${serverId}"]`).click();
      await tid(browser.page, `voice-channel-button-${voiceId}`).click();
      await eventually(`${key} in the call`, async () => (await tid(browser.page, `voice-channel-${voiceId}`).getAttribute('data-connected')) === 'true', 300);
      if (key === 'a') a = browser;
      else b = browser;
    }
  });

  after(async () => {
    await a?.close();
    await b?.close();
    if (media && media.exitCode === null) {
      // Closing its input ends the server (it keeps nothing); the lock goes only once it has ended.
      const ended = new Promise((resolve) => media.once('exit', resolve));
      media.stdin.end();
      const late = setTimeout(() => {
        try {
          process.kill(-media.pid, 'SIGKILL');
        } catch {
          /* already gone */
        }
      }, 30_000);
      await ended;
      clearTimeout(late);
    }
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  it("A starts a video and B's player loads it and plays", async () => {
    await tid(a.page, 'stage-cinema').click();
    await tid(a.page, 'cinema-link').fill(LINK);
    const since = Date.now();
    await tid(a.page, 'cinema-start').click();
    await tid(a.page, 'cinema-panel').waitFor();
    await tid(b.page, 'cinema-panel').waitFor();
    await followed(b.page, "B's player plays the video", (p) => p?.videoId === 'abcdefghijk' && p.state === 1, since);
    assert.match(await tid(b.page, 'cinema-host').innerText(), new RegExp(names.a));
  });

  it('A pauses and seeks, and B follows within 1.5 s each time', async () => {
    let since = Date.now();
    await tid(a.page, 'cinema-play').click();
    const paused = await followed(b.page, "B's player pauses", (p) => p?.state === 2, since);
    assert.ok(paused <= 1500, `pause reached B after ${paused} ms`);

    const before = (await playerOf(a.page)).time;
    since = Date.now();
    await tid(a.page, 'cinema-forward').click();
    const seeked = await followed(b.page, "B's player jumps ahead", (p) => p && Math.abs(p.time - (before + 10)) < 1, since);
    assert.ok(seeked <= 1500, `seek reached B after ${seeked} ms`);

    since = Date.now();
    await tid(a.page, 'cinema-play').click();
    const resumed = await followed(b.page, "B's player plays again", (p) => p?.state === 1, since);
    assert.ok(resumed <= 1500, `play reached B after ${resumed} ms`);
  });

  it('a hostile received state is ignored with an error, and the video keeps running', async () => {
    for (const videoUrl of ['javascript:alert(1)', 'https://127.0.0.1/x.mp4', 'https://[::1]/x.mp4', 'https://192.168.1.5/watch?v=abcdefghijk']) {
      const sent = await control('POST', '/frames', {
        username: names.b,
        type: 'server.cinema_synced',
        payload: { channelId: voiceId, videoUrl, currentTime: 0, isPlaying: true, duration: 30, sentAt: Date.now(), hostName: names.a },
      });
      assert.ok(sent.delivered >= 1);
      await eventually(`the refusal of ${videoUrl}`, async () => (await tid(b.page, 'cinema-error').innerText()).includes(IGNORED));
      const p = await playerOf(b.page);
      assert.equal(p.videoId, 'abcdefghijk', videoUrl);
      assert.equal(await b.page.locator('[data-testid="cinema-video"]').count(), 0, videoUrl);
    }
  });

  it('ending for everyone clears both panels', async () => {
    // The pinned in-call overlay stays where it first appeared, clear of every button in the stage's
    // headers, so the end button takes the click itself.
    await tid(a.page, 'in-app-overlay').waitFor();
    const covered = await a.page.evaluate(() => {
      const o = document.querySelector('[data-testid="in-app-overlay"]').getBoundingClientRect();
      const buttons = document.querySelectorAll('[data-testid="voice-stage"] header button, [data-testid="cinema-panel"] header button');
      return [...buttons]
        .filter((el) => {
          const r = el.getBoundingClientRect();
          return r.width > 0 && r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom;
        })
        .map((el) => el.getAttribute('data-testid') || el.title);
    });
    assert.deepEqual(covered, []);
    await tid(a.page, 'cinema-end').click();
    await tid(a.page, 'cinema-panel').waitFor({ state: 'detached' });
    await tid(b.page, 'cinema-panel').waitFor({ state: 'detached' });
    assert.equal(await playerOf(b.page), null);
  });

  it('no page errors', () => {
    assert.deepEqual([...a.errors, ...b.errors].map(String), []);
  });
});
