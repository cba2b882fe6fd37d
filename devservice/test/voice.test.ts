import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { TokenVerifier } from 'livekit-server-sdk';
import { readMediaSettings } from '../src/media.ts';
import { Client, start, wsUrl, type Harness } from './helpers.ts';
import { CLIENT_VERSION } from '../../shared/project.ts';

let h: Harness;
before(async () => {
  h = await start();
});
after(() => h.close());
beforeEach(() => h.control('POST', '/reset'));

const connect = (token: string): Promise<Client> => h.connect(token);

/** An owner with a server, a member who joined it, and a user outside it. */
async function world() {
  const owner = await h.register('owner');
  const member = await h.register('member');
  const stranger = await h.register('stranger');
  const server = (await h.api('POST', '/api/v1/servers', { token: owner.accessToken, body: { name: 'Guild' } })).body;
  const { code } = (await h.api('POST', `/api/v1/servers/${server.id}/invites`, { token: owner.accessToken, body: {} })).body;
  await h.api('POST', `/api/v1/invites/${code}/join`, { token: member.accessToken });
  const channels = (await h.api('GET', `/api/v1/servers/${server.id}/channels`, { token: owner.accessToken })).body;
  const voiceId = channels.find((c: any) => c.kind === 'voice').id;
  const textId = channels.find((c: any) => c.kind === 'text').id;
  return { owner, member, stranger, server, voiceId, textId };
}

describe('media-room tokens', () => {
  it('signs a token for that room and that user with the development key', async () => {
    const w = await world();
    const res = await h.api('POST', `/api/v1/channels/${w.voiceId}/rtc-token`, { token: w.member.accessToken });
    assert.equal(res.status, 200);
    const m = readMediaSettings();
    assert.equal(res.body.livekitUrl, m.url);
    assert.equal(res.body.canSpeak, true);
    const claims = await new TokenVerifier(m.apiKey, m.apiSecret).verify(res.body.token);
    assert.equal(claims.sub, w.member.user.id);
    assert.equal(claims.video?.room, w.voiceId);
    assert.equal(claims.video?.roomJoin, true);
  });

  it('refuses a text channel, a stranger, an unknown channel and no sign-in', async () => {
    const w = await world();
    const cases: Array<[string, string | undefined, number]> = [
      [w.textId, w.member.accessToken, 403],
      [w.voiceId, w.stranger.accessToken, 404],
      ['nope', w.member.accessToken, 404],
      [w.voiceId, undefined, 401],
    ];
    for (const [id, token, status] of cases) {
      const res = await h.api('POST', `/api/v1/channels/${id}/rtc-token`, { token });
      assert.equal(res.status, status, `${id} ${token ? 'signed in' : 'anonymous'}`);
      assert.equal(res.body.token, undefined);
    }
  });
});

describe('voice states', () => {
  it("lists a server's voice states for its members only", async () => {
    const w = await world();
    const member = await connect(w.member.accessToken);
    const owner = await connect(w.owner.accessToken);
    member.send('client.voice_state', { serverId: w.server.id, channelId: w.voiceId, muted: false, deafened: false });
    await owner.next('server.voice_participant_updated');
    const list = await h.api('GET', `/api/v1/servers/${w.server.id}/voice-states`, { token: w.owner.accessToken });
    assert.equal(list.status, 200);
    assert.deepEqual(
      list.body.map((s: any) => [s.userId, s.channelId]),
      [[w.member.user.id, w.voiceId]],
    );
    const outside = await h.api('GET', `/api/v1/servers/${w.server.id}/voice-states`, { token: w.stranger.accessToken });
    assert.equal(outside.status, 404);
    member.close();
    owner.close();
  });

  it('relays a join, a mute and a leave to the server members, and lists them in the ready frame', async () => {
    const w = await world();
    const owner = await connect(w.owner.accessToken);
    const member = await connect(w.member.accessToken);
    member.send('client.voice_state', { serverId: w.server.id, channelId: w.voiceId, muted: false, deafened: false, speaking: false });
    let seen = await owner.next('server.voice_participant_updated');
    assert.equal(seen.payload.state.channelId, w.voiceId);
    assert.equal(seen.payload.state.userId, w.member.user.id);
    assert.equal(seen.payload.state.username, 'member');

    member.send('client.voice_state', { serverId: w.server.id, channelId: w.voiceId, muted: true, deafened: true });
    seen = await owner.next('server.voice_participant_updated');
    assert.deepEqual([seen.payload.state.muted, seen.payload.state.deafened], [true, true]);

    const late = await h.api('POST', '/api/v1/ws/ticket', { token: w.owner.accessToken });
    const third = new Client(wsUrl(h.base, `ticket=${encodeURIComponent(late.body.ticket)}&v=${CLIENT_VERSION}`));
    const ready = await third.next('server.ready');
    assert.deepEqual(
      ready.payload.voiceStates.map((s: any) => s.userId),
      [w.member.user.id],
    );
    third.ws.close();

    member.send('client.voice_state', { serverId: w.server.id, channelId: null, muted: false, deafened: false });
    seen = await owner.next('server.voice_participant_updated');
    assert.equal(seen.payload.state.channelId, null);
    assert.deepEqual(await h.control('GET', '/voice-states'), []);
    owner.ws.close();
    member.ws.close();
  });

  it('ignores a channel the user may not enter, and drops the state when the user goes offline', async () => {
    const w = await world();
    const stranger = await connect(w.stranger.accessToken);
    stranger.send('client.voice_state', { channelId: w.voiceId, muted: false, deafened: false });
    const member = await connect(w.member.accessToken);
    member.send('client.voice_state', { channelId: w.textId, muted: false, deafened: false });
    member.send('client.voice_state', { channelId: w.voiceId, muted: false, deafened: false });
    const owner = await connect(w.owner.accessToken);
    await h.settle(stranger, member);
    assert.deepEqual(
      (await h.control('GET', '/voice-states')).map((s: any) => s.userId),
      [w.member.user.id],
    );
    member.ws.close();
    const gone = await owner.next('server.voice_participant_updated');
    assert.equal(gone.payload.state.userId, w.member.user.id);
    assert.equal(gone.payload.state.channelId, null);
    stranger.ws.close();
    owner.ws.close();
  });
});
