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

const connect = (token: string): Promise<Client> => h.connect(token);

async function readyOf(token: string): Promise<any> {
  const { body } = await h.api('POST', '/api/v1/ws/ticket', { token });
  const c = new Client(wsUrl(h.base, `ticket=${encodeURIComponent(body.ticket)}&v=${CLIENT_VERSION}`));
  const ready = await c.next('server.ready');
  c.close();
  return ready.payload;
}

/** Two members in the voice channel's call, a member outside it and a stranger. */
async function world() {
  const a = await h.register('ali');
  const b = await h.register('badr');
  const idle = await h.register('idle');
  const stranger = await h.register('stranger');
  const server = (await h.api('POST', '/api/v1/servers', { token: a.accessToken, body: { name: 'Guild' } })).body;
  const { code } = (await h.api('POST', `/api/v1/servers/${server.id}/invites`, { token: a.accessToken, body: {} })).body;
  for (const u of [b, idle]) await h.api('POST', `/api/v1/invites/${code}/join`, { token: u.accessToken });
  const channels = (await h.api('GET', `/api/v1/servers/${server.id}/channels`, { token: a.accessToken })).body;
  const voiceId = channels.find((c: any) => c.kind === 'voice').id;
  const [ca, cb, ci, cs] = await Promise.all([a, b, idle, stranger].map((u) => connect(u.accessToken)));
  for (const c of [ca, cb]) c.send('client.voice_state', { serverId: server.id, channelId: voiceId, muted: false, deafened: false });
  // Both joins have reached the idle member once it saw two updates.
  await ci.next('server.voice_participant_updated');
  await ci.next('server.voice_participant_updated');
  return { a, b, idle, stranger, server, voiceId, ca, cb, ci, cs };
}

const LINK = 'https://cdn.example.com/film.mp4';

describe('watch-together relay', () => {
  it('passes a change to the others in the call with the sender and the moment', async () => {
    const w = await world();
    const before = Date.now();
    w.ca.send('client.sync_cinema', { channelId: w.voiceId, videoUrl: LINK, currentTime: 12, isPlaying: true, duration: 300, hostName: 'forged', hostId: 'x' });
    const got = await w.cb.next('server.cinema_synced');
    assert.equal(got.payload.channelId, w.voiceId);
    assert.equal(got.payload.videoUrl, LINK);
    assert.equal(got.payload.currentTime, 12);
    assert.equal(got.payload.isPlaying, true);
    assert.equal(got.payload.duration, 300);
    assert.equal(got.payload.hostId, w.a.user.id);
    assert.equal(got.payload.hostName, w.a.user.displayName || 'ali');
    assert.ok(got.payload.sentAt >= before && got.payload.sentAt <= Date.now());
    await h.settle(w.ca, w.cb, w.ci, w.cs);
    for (const c of [w.ca, w.ci, w.cs]) assert.equal(c.has('server.cinema_synced'), false);
  });

  it('ignores a change from outside the call, from a stranger and with an overlong link', async () => {
    const w = await world();
    w.ci.send('client.sync_cinema', { channelId: w.voiceId, videoUrl: LINK, currentTime: 0, isPlaying: true, duration: 0 });
    w.cs.send('client.sync_cinema', { channelId: w.voiceId, videoUrl: LINK, currentTime: 0, isPlaying: true, duration: 0 });
    w.ca.send('client.sync_cinema', { channelId: w.voiceId, videoUrl: 'https://x.example/' + 'a'.repeat(600) + '.mp4', isPlaying: true });
    await h.settle(w.ca, w.cb, w.ci, w.cs);
    assert.equal(w.cb.has('server.cinema_synced'), false);
    assert.deepEqual((await readyOf(w.b.accessToken)).cinemaStates, []);
  });

  it('answers a request and lists the state in the ready frame at its position now; an end clears it', async () => {
    const w = await world();
    w.ca.send('client.sync_cinema', { channelId: w.voiceId, videoUrl: LINK, currentTime: 40, isPlaying: false, duration: 90 });
    await w.cb.next('server.cinema_synced');
    w.ci.send('client.request_cinema_state', { channelId: w.voiceId });
    const answer = await w.ci.next('server.cinema_synced');
    assert.equal(answer.payload.videoUrl, LINK);
    assert.equal(answer.payload.currentTime, 40);

    const ready = await readyOf(w.idle.accessToken);
    assert.deepEqual(
      ready.cinemaStates.map((s: any) => [s.channelId, s.videoUrl]),
      [[w.voiceId, LINK]],
    );
    assert.deepEqual((await readyOf(w.stranger.accessToken)).cinemaStates, []);

    w.cs.send('client.request_cinema_state', { channelId: w.voiceId });
    w.ca.send('client.sync_cinema', { channelId: w.voiceId, videoUrl: '', currentTime: 0, isPlaying: false, duration: 90 });
    assert.equal((await w.cb.next('server.cinema_synced')).payload.videoUrl, '');
    w.ci.send('client.request_cinema_state', { channelId: w.voiceId });
    assert.equal((await w.ci.next('server.cinema_synced')).payload.videoUrl, '');
    assert.equal(w.cs.has('server.cinema_synced'), false);
    assert.deepEqual((await readyOf(w.idle.accessToken)).cinemaStates, []);
  });
});

describe('stand-in player script', () => {
  it('is served on loopback as a script with the player constructor', async () => {
    const res = await fetch(h.base + '/__fake/player-api.js');
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type') ?? '', /javascript/);
    assert.match(await res.text(), /window\.YT = \{/);
  });
});
