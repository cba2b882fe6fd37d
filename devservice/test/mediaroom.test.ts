// Against the real media server (the one scripts/setup.sh builds): a member kicked or banned
// leaves the call for everyone, and their media session in the room ends.
import assert from 'node:assert/strict';
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { accessSync, constants } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, beforeEach, describe, it } from 'node:test';
import { RoomServiceClient, TokenVerifier } from 'livekit-server-sdk';
import { WebSocket } from 'ws';
import { start, type Harness } from './helpers.ts';
import { readMediaSettings } from '../src/media.ts';
import { TOKEN_TTL_SECONDS } from '../src/areas/voice.ts';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** The media server's program, as the scripts find it; the test fails naming what is missing. */
function mediaServerProgram(): void {
  const out = spawnSync('bash', ['-c', `source "${root}/scripts/media-env.sh" && echo "$LIVEKIT_SERVER"`], { encoding: 'utf8' });
  const program = out.stdout.trim();
  try {
    accessSync(program, constants.X_OK);
  } catch {
    throw new Error(`the media server ${program || '(livekit-server)'} is missing: run scripts/setup.sh (it builds it with Go)`);
  }
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address() as { port: number };
      s.close(() => done(port));
    });
  });
}

async function waitFor<T>(what: string, probe: () => Promise<T | null | undefined | false>, timeoutMs = 15_000): Promise<T> {
  const until = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > until) throw new Error(`${what} did not happen within ${timeoutMs} ms${last ? ` (${last})` : ''}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

let media: ChildProcess;
let mediaUrl: string;
let rooms: RoomServiceClient;
let h: Harness;

before(async () => {
  mediaServerProgram();
  const [port, tcp, udp] = [await freePort(), await freePort(), await freePort()];
  media = spawn('bash', [resolve(root, 'scripts/media-server.sh'), '--port', String(port), '--rtc.tcp_port', String(tcp), '--udp-port', String(udp)], {
    stdio: 'ignore',
  });
  mediaUrl = `ws://127.0.0.1:${port}`;
  await waitFor('the media server answering', async () => (await fetch(`http://127.0.0.1:${port}/`)).ok);
  // The service issues tokens for this server, and removes participants through its room service.
  process.env.QORVEL_MEDIA_URL = mediaUrl;
  const m = readMediaSettings();
  rooms = new RoomServiceClient(mediaUrl, m.apiKey, m.apiSecret);
  h = await start();
});
after(async () => {
  await h?.close();
  media?.kill();
});
beforeEach(() => h.control('POST', '/reset'));

/** Joins the media room with a token the way the client's library does: the signal connection makes the participant. */
function joinRoom(token: string): Promise<WebSocket> {
  const ws = new WebSocket(`${mediaUrl}/rtc?access_token=${encodeURIComponent(token)}&auto_subscribe=1&sdk=js&version=2.0.0&protocol=15`);
  return new Promise((done, fail) => {
    ws.once('open', () => done(ws));
    ws.once('error', fail);
  });
}

const identities = async (room: string) => (await rooms.listParticipants(room)).map((p) => p.identity);

/** An owner's server with its default voice channel, joined by the named members. */
async function server(...names: string[]) {
  const owner = await h.register('owner');
  const members = [];
  for (const n of names) members.push(await h.register(n));
  const created = (await h.api('POST', '/api/v1/servers', { token: owner.accessToken, body: { name: 'Guild' } })).body;
  const { code } = (await h.api('POST', `/api/v1/servers/${created.id}/invites`, { token: owner.accessToken, body: {} })).body;
  for (const m of members) await h.api('POST', `/api/v1/invites/${code}/join`, { token: m.accessToken });
  const channels = (await h.api('GET', `/api/v1/servers/${created.id}/channels`, { token: owner.accessToken })).body;
  return { owner, members, id: created.id as string, voiceId: channels.find((c: { kind: string }) => c.kind === 'voice').id as string };
}

/** A member's media session in the voice channel, as the client makes it with the service's token. */
async function enter(voiceId: string, token: string) {
  const rtc = (await h.api('POST', `/api/v1/channels/${voiceId}/rtc-token`, { token })).body;
  return { rtc, session: await joinRoom(rtc.token) };
}

describe('a member removed from the server during a call', () => {
  for (const action of ['kick', 'ban'] as const) {
    it(`${action}: their voice state is cleared for everyone and they are gone from the media room`, async () => {
      const {
        owner,
        members: [member],
        id,
        voiceId,
      } = await server('member');
      const ownerSocket = await h.connect(owner.accessToken);
      const memberSocket = await h.connect(member.accessToken);
      memberSocket.send('client.voice_state', { serverId: id, channelId: voiceId, muted: false, deafened: false });
      const joined = await ownerSocket.next('server.voice_participant_updated');
      assert.equal(joined.payload.state.channelId, voiceId);

      const { rtc, session } = await enter(voiceId, member.accessToken);
      assert.equal(rtc.livekitUrl, mediaUrl);
      const m = readMediaSettings();
      const claims = await new TokenVerifier(m.apiKey, m.apiSecret).verify(rtc.token);
      assert.ok(claims.exp! - claims.nbf! <= TOKEN_TTL_SECONDS, `token lives ${claims.exp! - claims.nbf!} s`);
      const ended = new Promise<number>((r) => session.once('close', (c) => r(c)));
      await waitFor('the member in the media room', async () => (await identities(voiceId)).includes(member.user.id));

      const res = await h.api('POST', `/api/v1/servers/${id}/members/${member.user.id}/${action}`, { token: owner.accessToken });
      assert.equal(res.status, 204);
      const left = await ownerSocket.next('server.voice_participant_updated');
      assert.deepEqual([left.payload.state.userId, left.payload.state.channelId], [member.user.id, null]);
      assert.deepEqual(await h.control('GET', '/voice-states'), []);
      await waitFor('the member gone from the media room', async () => !(await identities(voiceId)).includes(member.user.id));
      await ended;
      // No new token for a channel of a server they are no longer in.
      const again = await h.api('POST', `/api/v1/channels/${voiceId}/rtc-token`, { token: member.accessToken });
      assert.equal(again.status, 404);
      ownerSocket.close();
      memberSocket.close();
    });
  }

  it('the others in the call stay', async () => {
    const {
      owner,
      members: [a, b],
      id,
      voiceId,
    } = await server('alice', 'bob');
    const sessions = [];
    for (const u of [a, b]) sessions.push((await enter(voiceId, u.accessToken)).session);
    await waitFor('both in the media room', async () => (await identities(voiceId)).length === 2);
    await h.api('POST', `/api/v1/servers/${id}/members/${a.user.id}/kick`, { token: owner.accessToken });
    await waitFor('only bob left in the room', async () => {
      const now = await identities(voiceId);
      return now.length === 1 && now[0] === b.user.id;
    });
    for (const s of sessions) s.close();
  });
});
