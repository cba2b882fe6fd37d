import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { Client, start, wsUrl, type Harness } from './helpers.ts';
import { CLIENT_VERSION } from '../../shared/project.ts';

let h: Harness;
before(async () => {
  h = await start();
});
after(() => h.close());
beforeEach(() => h.control('POST', '/reset'));

describe('HTTP basics', () => {
  it('answers CORS for the request origin with credentials, also on errors', async () => {
    const res = await h.api('GET', '/api/v1/users/me', { headers: { Origin: 'qorvel://app' } });
    assert.equal(res.status, 401);
    assert.equal(res.headers.get('access-control-allow-origin'), 'qorvel://app');
    assert.equal(res.headers.get('access-control-allow-credentials'), 'true');
    assert.deepEqual(Object.keys(res.body), ['code', 'message']);
  });

  it('gates /api by X-Client-Version but leaves health and release checks open', async () => {
    const cases: Array<[string, string | null, number]> = [
      ['/api/v1/users/me', '0.8.9', 426],
      ['/api/v1/users/me', 'garbage', 426],
      ['/api/v1/users/me', '0.9.0', 401],
      ['/api/v1/users/me', null, 401],
      ['/api/v1/nowhere', '0.1.0', 426],
      ['/api/v1/releases/latest', '0.1.0', 200],
      ['/healthz', '0.1.0', 200],
    ];
    for (const [path, version, status] of cases) {
      const res = await h.api('GET', path, { version });
      assert.equal(res.status, status, `${path} with ${version}`);
    }
    await h.control('POST', '/min-version', { version: '1.0.0' });
    assert.equal((await h.api('GET', '/api/v1/users/me')).status, 426);
    assert.equal((await h.api('GET', '/api/v1/users/me')).body.code, 'upgrade_required');
  });

  it('gives clear errors for bad input', async () => {
    const cases: Array<[string, string, unknown, number, string]> = [
      ['POST', '/api/v1/auth/login', '{not json', 400, 'bad_json'],
      ['POST', '/api/v1/auth/login', [1, 2], 400, 'invalid_body'],
      ['POST', '/api/v1/auth/login', { username: 'a' }, 400, 'missing_field'],
      ['DELETE', '/healthz', undefined, 405, 'method_not_allowed'],
      ['GET', '/api/v1/missing', undefined, 404, 'not_found'],
    ];
    for (const [method, path, body, status, code] of cases) {
      const res = await h.api(method, path, { body });
      assert.equal(res.status, status, `${method} ${path}`);
      assert.equal(res.body.code, code, `${method} ${path}`);
    }
  });

  it('always names a minimum version in the release record', async () => {
    await h.control('POST', '/release', { version: '0.9.5', minimumSupportedVersion: '', forceUpdate: true });
    const res = await h.api('GET', '/api/v1/releases/latest');
    assert.equal(res.body.version, '0.9.5');
    assert.equal(res.body.minimumSupportedVersion, '0.9.0');
    assert.equal(res.body.forceUpdate, true);
    await h.control('POST', '/min-version', { version: '0.9.2' });
    assert.equal((await h.api('GET', '/api/v1/releases/latest')).body.minimumSupportedVersion, '0.9.2', 'follows the gate');
    await h.control('POST', '/release', { minimumSupportedVersion: '0.9.4' });
    assert.equal((await h.api('GET', '/api/v1/releases/latest')).body.minimumSupportedVersion, '0.9.4');
  });
});

describe('accounts and sessions', () => {
  it('checks registration', async () => {
    const good = { username: 'ok_user', password: 'password123', termsAccepted: true, privacyAccepted: true, ageConfirmed: true };
    const cases: Array<[string, Record<string, unknown>, number, string]> = [
      ['no consent', { ...good, privacyAccepted: false }, 400, 'consent_required'],
      ['no age', { ...good, ageConfirmed: false }, 403, 'age_requirement'],
      ['too young', { ...good, ageConfirmed: true, birthDate: '2024-01-01' }, 403, 'age_requirement'],
      ['minor without consent', { ...good, birthDate: minorBirthDate() }, 400, 'parental_consent_required'],
      ['short password', { ...good, password: 'short' }, 400, 'weak_password'],
      ['bad username', { ...good, username: 'a b' }, 400, 'invalid_username'],
      ['bad date', { ...good, birthDate: '2000-13-01' }, 400, 'invalid_birth_date'],
    ];
    for (const [name, body, status, code] of cases) {
      const res = await h.api('POST', '/api/v1/auth/register', { body });
      assert.equal(res.status, status, name);
      assert.equal(res.body.code, code, name);
    }
    const ok = await h.api('POST', '/api/v1/auth/register', { body: { ...good, username: '  Spaced ', displayName: '' } });
    assert.equal(ok.status, 201);
    assert.equal(ok.body.user.username, 'Spaced');
    assert.equal(ok.body.user.displayName, 'Spaced');
    assert.equal('passwordHash' in ok.body.user, false);
    const dup = await h.api('POST', '/api/v1/auth/register', { body: { ...good, username: 'spaced' } });
    assert.equal(dup.status, 409);
  });

  it('signs in with the exact password', async () => {
    await h.register('bob', ' pass word ');
    assert.equal((await h.api('POST', '/api/v1/auth/login', { body: { username: 'BOB', password: ' pass word ' } })).status, 200);
    const bad = await h.api('POST', '/api/v1/auth/login', { body: { username: 'bob', password: 'pass word' } });
    assert.equal(bad.status, 401);
    assert.equal(bad.body.code, 'invalid_credentials');
  });

  it('rotates refresh tokens once and revokes the family on reuse', async () => {
    const s = await h.register('carol');
    const first = await h.api('POST', '/api/v1/auth/refresh', { body: { refreshToken: s.refreshToken } });
    assert.equal(first.status, 200);
    assert.notEqual(first.body.refreshToken, s.refreshToken);
    assert.equal(first.body.user.username, 'carol');
    // The replaced access token no longer works; the new one does.
    assert.equal((await h.api('GET', '/api/v1/users/me', { token: s.accessToken })).status, 401);
    assert.equal((await h.api('GET', '/api/v1/users/me', { token: first.body.accessToken })).status, 200);

    const reuse = await h.api('POST', '/api/v1/auth/refresh', { body: { refreshToken: s.refreshToken } });
    assert.equal(reuse.status, 401);
    assert.equal(reuse.body.code, 'refresh_token_reused');
    assert.equal((await h.api('GET', '/api/v1/users/me', { token: first.body.accessToken })).status, 401);
    assert.equal((await h.api('POST', '/api/v1/auth/refresh', { body: { refreshToken: first.body.refreshToken } })).status, 401);
  });

  it('expires access tokens on request and refreshes past that', async () => {
    const s = await h.register('dave');
    await h.control('POST', '/tokens/expire', { username: 'dave' });
    const res = await h.api('GET', '/api/v1/users/me', { token: s.accessToken });
    assert.equal(res.body.code, 'token_expired');
    const r = await h.api('POST', '/api/v1/auth/refresh', { body: { refreshToken: s.refreshToken } });
    assert.equal((await h.api('GET', '/api/v1/users/me', { token: r.body.accessToken })).status, 200);
    await h.control('POST', '/tokens/expire', { refresh: true });
    assert.equal((await h.api('POST', '/api/v1/auth/refresh', { body: { refreshToken: r.body.refreshToken } })).body.code, 'refresh_token_expired');
  });

  it('ends the session on logout, refusing the refresh afterwards', async () => {
    const s = await h.register('erin');
    assert.equal((await h.api('POST', '/api/v1/auth/logout', { body: { refreshToken: s.refreshToken } })).status, 204);
    assert.equal((await h.api('POST', '/api/v1/auth/logout', { body: { refreshToken: '' } })).status, 204);
    assert.equal((await h.api('GET', '/api/v1/users/me', { token: s.accessToken })).status, 401);
    assert.equal((await h.api('POST', '/api/v1/auth/refresh', { body: { refreshToken: s.refreshToken } })).status, 401);
  });

  it('edits the profile, changing the password only with the current one', async () => {
    const s = await h.register('frank', 'password123');
    const patch = await h.api('PATCH', '/api/v1/users/me', {
      token: s.accessToken,
      body: { displayName: 'Frank', bio: 'hi', avatarColor: '#10B981', currentPassword: '', newPassword: '' },
    });
    assert.equal(patch.status, 200);
    assert.equal(patch.body.displayName, 'Frank');
    assert.equal(patch.body.bio, 'hi');

    const wrong = await h.api('PATCH', '/api/v1/users/me', {
      token: s.accessToken,
      body: { bio: 'changed', currentPassword: 'nope', newPassword: 'newpassword1' },
    });
    assert.equal(wrong.status, 403);
    const me = await h.api('GET', '/api/v1/users/me', { token: s.accessToken });
    assert.equal(me.body.bio, 'hi', 'a refused save changes nothing');

    const badAvatar = await h.api('PATCH', '/api/v1/users/me', { token: s.accessToken, body: { avatarColor: 'javascript:x' } });
    assert.equal(badAvatar.status, 400);

    await h.api('PATCH', '/api/v1/users/me', { token: s.accessToken, body: { currentPassword: 'password123', newPassword: 'newpassword1' } });
    assert.equal((await h.api('POST', '/api/v1/auth/login', { body: { username: 'frank', password: 'newpassword1' } })).status, 200);

    const profile = await h.api('GET', '/api/v1/users/FRANK/profile', { token: s.accessToken });
    assert.equal(profile.body.displayName, 'Frank');
    assert.equal('email' in profile.body, false);
  });

  it('deletes the account and every session of it', async () => {
    const s = await h.register('gina');
    assert.equal((await h.api('DELETE', '/api/v1/users/me', { token: s.accessToken })).status, 204);
    assert.equal((await h.api('POST', '/api/v1/auth/refresh', { body: { refreshToken: s.refreshToken } })).status, 401);
    assert.equal((await h.api('POST', '/api/v1/auth/login', { body: { username: 'gina', password: 'password123' } })).status, 401);
  });
});

describe('real-time socket', () => {
  const connect = (token: string): Promise<Client> => h.connect(token);

  it('authenticates with a single-use ticket', async () => {
    const s = await h.register('hana');
    const { body } = await h.api('POST', '/api/v1/ws/ticket', { token: s.accessToken });
    const a = new Client(wsUrl(h.base, `ticket=${body.ticket}&v=${CLIENT_VERSION}`));
    const ready = await a.next('server.ready');
    assert.deepEqual(ready.payload, { voiceStates: [], cinemaStates: [] });
    const b = new Client(wsUrl(h.base, `ticket=${body.ticket}&v=${CLIENT_VERSION}`));
    assert.equal((await b.closed).code, 4401);
    a.close();
  });

  it('authenticates with client.auth when no ticket is given, and refuses a bad token', async () => {
    const s = await h.register('ivan');
    const a = new Client(wsUrl(h.base, `v=${CLIENT_VERSION}`));
    await a.opened();
    a.send('client.auth', { token: s.accessToken });
    await a.next('server.ready');
    const [logged] = await h.control('GET', '/frames?type=client.auth');
    assert.equal(logged.frame.payload.token, '[redacted]', 'the frame log keeps no tokens');
    a.close();
    const b = new Client(wsUrl(h.base, `v=${CLIENT_VERSION}`));
    await b.opened();
    b.send('client.auth', { token: 'at_forged' });
    assert.equal((await b.closed).code, 4401);
  });

  it('closes 4426 below the minimum version', async () => {
    const c = new Client(wsUrl(h.base, 'v=0.8.0'));
    assert.equal((await c.closed).code, 4426);
  });

  it('relays presence and activity to the other users', async () => {
    const a = await h.register('jack');
    const b = await h.register('kate');
    // Presence and activity reach friends and the members of a shared server.
    const req = await h.api('POST', '/api/v1/friends/requests', { token: a.accessToken, body: { username: 'kate' } });
    await h.api('POST', `/api/v1/friends/requests/${req.body.id}/accept`, { token: b.accessToken });
    const ca = await connect(a.accessToken);
    const cb = await connect(b.accessToken);
    assert.deepEqual((await ca.next('server.presence_updated')).payload, { userId: b.user.id, online: true });

    // Typing for a channel of no shared server reaches nobody.
    cb.send('client.typing_start', { channelId: 'ch1' });

    cb.send('client.update_activity', { name: 'Chess', details: '', executable: 'chess.exe', startedAtEpochSec: 5 });
    assert.deepEqual((await ca.next('server.user_activity_updated')).payload, {
      userId: b.user.id,
      activity: { name: 'Chess', details: '', executable: 'chess.exe', startedAtEpochSec: 5 },
    });
    cb.send('client.update_activity', { name: '' });
    assert.deepEqual((await ca.next('server.user_activity_updated')).payload, { userId: b.user.id, activity: {} });

    cb.close();
    assert.deepEqual((await ca.next('server.presence_updated')).payload, { userId: b.user.id, online: false });
    assert.equal(ca.has('server.typing_indicator'), false);
    ca.close();
  });

  it('lets tests push frames, read client frames and close sockets with a code', async () => {
    const a = await h.register('liam');
    const c = await connect(a.accessToken);
    const pushed = await h.control('POST', '/frames', { username: 'liam', type: 'server.new_release_available', payload: {} });
    assert.equal(pushed.delivered, 1);
    await c.next('server.new_release_available');
    const burst = [1, 2, 3].map((n) => ({ type: 'server.channel_created', payload: { serverId: 's', channel: { id: `c${n}` } } }));
    assert.deepEqual(await h.control('POST', '/frames', { username: 'liam', frames: burst }), { delivered: 1, frames: 3 });
    for (const n of [1, 2, 3]) assert.deepEqual((await c.next('server.channel_created')).payload, { serverId: 's', channel: { id: `c${n}` } });
    await assert.rejects(h.control('POST', '/frames', { frames: [{ payload: {} }] }), /400/);

    const server = (await h.api('POST', '/api/v1/servers', { token: a.accessToken, body: { name: 'S' } })).body;
    c.send('client.subscribe_server', { serverId: server.id });
    c.send('client.voice_state', { serverId: server.id, channelId: null, muted: false, deafened: false, speaking: false });
    let frames: unknown[] = [];
    for (let i = 0; i < 100 && frames.length === 0; i++) {
      await new Promise((r) => setImmediate(r));
      frames = await h.control('GET', '/frames?type=client.voice_state');
    }
    assert.equal(frames.length, 1);
    const sockets = await h.control('GET', '/sockets');
    assert.deepEqual(sockets[0].subscriptions, [`server:${server.id}`]);

    await assert.rejects(h.control('POST', '/sockets/close', { code: 1006 }), /400/);
    assert.equal((await h.control('POST', '/sockets/close', { code: 4426 })).closed, 1);
    assert.equal((await c.closed).code, 4426);
  });
});

describe('test control', () => {
  it('refuses requests that carry an Origin', async () => {
    const res = await fetch(`${h.base}/__control/reset`, { method: 'POST', headers: { Origin: 'http://127.0.0.1:5173' } });
    assert.equal(res.status, 403);
  });

  it('fails the next N matching requests, then recovers', async () => {
    await h.control('POST', '/fail', { count: 2, status: 503, path: '/healthz', code: 'down', message: 'Down' });
    const first = await h.api('GET', '/healthz');
    assert.deepEqual([first.status, first.body], [503, { code: 'down', message: 'Down' }]);
    assert.equal((await h.api('GET', '/api/v1/releases/latest')).status, 200, 'other paths unaffected');
    assert.equal((await h.api('GET', '/healthz')).status, 503);
    assert.equal((await h.api('GET', '/healthz')).status, 200);

    await h.control('POST', '/fail', { path: '/healthz', drop: true });
    await assert.rejects(fetch(`${h.base}/healthz`));
    assert.equal((await h.api('GET', '/healthz')).status, 200);
  });

  it('records requests with credentials masked', async () => {
    await h.register('mia', 'secretpassword');
    const log = await h.control('GET', '/requests?path=/api/v1/auth');
    assert.equal(log.length, 1);
    assert.equal(log[0].clientVersion, CLIENT_VERSION);
    assert.equal(log[0].status, 201);
    assert.equal(log[0].body.username, 'mia');
    assert.equal(log[0].body.password, '[redacted]');
  });

  it('seeds users with sessions and resets everything', async () => {
    const [seeded] = (await h.control('POST', '/seed', { users: [{ username: 'nora', password: 'password123' }] })).users;
    assert.equal((await h.api('GET', '/api/v1/users/me', { token: seeded.accessToken })).body.username, 'nora');
    await assert.rejects(h.control('POST', '/seed', { planets: [] }), /unknown_seed/);
    await h.control('POST', '/reset');
    assert.equal((await h.api('GET', '/api/v1/users/me', { token: seeded.accessToken })).status, 401);
  });
});

function minorBirthDate(): string {
  const d = new Date();
  return `${d.getUTCFullYear() - 17}-01-01`;
}
