import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { defaultConfig } from '../src/config.ts';
import { topic } from '../src/hub.ts';
import { Router } from '../src/router.ts';
import { defineArea } from '../src/area.ts';
import { Service } from '../src/service.ts';
import { areas } from '../src/areas/index.ts';
import { communityOf } from '../src/areas/community.ts';
import { CLIENT_VERSION } from '../../shared/project.ts';
import { projectVersion } from '../../shared/version.ts';
import { Client, start, wsUrl, type Harness } from './helpers.ts';

// A small area with state, a seeder, a ready field and a cascade, as a feature area would have.
const notes = defineArea({
  name: 'notes',
  createState: () => ({ byServer: new Map<string, string[]>() }),
  install(svc) {
    svc.addSeeder('notes', (_svc, data) => {
      const { serverId, text } = data as { serverId: string; text: string };
      const list = svc.state(notes).byServer.get(serverId) ?? [];
      svc.state(notes).byServer.set(serverId, [...list, text]);
      return list.length + 1;
    });
    svc.hub.provideReady('noteCount', () => [...svc.state(notes).byServer.values()].flat().length);
    svc.events.on('server.deleted', ({ serverId }) => {
      svc.state(notes).byServer.delete(serverId);
      svc.events.emit('channel.deleted', { channelId: `${serverId}-general`, serverId });
    });
    svc.controlRouter.add({ method: 'GET', path: '/notes', handler: () => Object.fromEntries(svc.state(notes).byServer) });
  },
});

describe('areas', () => {
  let h: Harness;
  before(async () => {
    h = await start({}, [...areas, notes]);
  });
  after(() => h.close());

  it('keep their state in the service, reached by seeders and control routes, fresh after a reset', async () => {
    assert.deepEqual(await h.control('POST', '/seed', { notes: { serverId: 's1', text: 'a' } }), { notes: 1 });
    await h.control('POST', '/seed', { notes: { serverId: 's1', text: 'b' } });
    assert.deepEqual(await h.control('GET', '/notes'), { s1: ['a', 'b'] });
    await h.control('POST', '/reset');
    assert.deepEqual(await h.control('GET', '/notes'), {});
  });

  it('cascade deletions through the event bus, in order', () => {
    const seen: string[] = [];
    const offA = h.svc.events.on('server.deleted', (e) => seen.push(`server ${e.serverId}`));
    const offB = h.svc.events.on('channel.deleted', (e) => seen.push(`channel ${e.channelId}`));
    h.svc.state(notes).byServer.set('s2', ['x']);
    h.svc.events.emit('server.deleted', { serverId: 's2' });
    offA();
    offB();
    h.svc.events.emit('server.deleted', { serverId: 's3' });
    assert.deepEqual(seen, ['channel s2-general', 'server s2']);
    assert.equal(h.svc.state(notes).byServer.has('s2'), false);
  });

  it("drop a deleted account's servers and channels, and tell the other areas", async () => {
    const owner = await h.register('quinn');
    const server = (await h.api('POST', '/api/v1/servers', { token: owner.accessToken, body: { name: 'Q' } })).body;
    const channels = communityOf(h.svc)
      .channelsOf(server.id)
      .map((c) => c.id);
    assert.ok(channels.length > 0);
    const gone: string[] = [];
    const off = h.svc.events.on('channel.deleted', (e) => gone.push(e.channelId));
    assert.equal((await h.api('DELETE', '/api/v1/users/me', { token: owner.accessToken })).status, 204);
    off();
    assert.equal(communityOf(h.svc).servers.has(server.id), false);
    for (const id of channels) assert.ok(gone.includes(id), id);
  });

  it('fill the ready frame field by field, and topics reach only their followers', async () => {
    await h.control('POST', '/reset');
    await h.control('POST', '/seed', { notes: { serverId: 's1', text: 'a' } });
    const [a, b] = await Promise.all([h.register('olga'), h.register('pavel')]);
    const open = async (token: string) => {
      const { ticket } = (await h.api('POST', '/api/v1/ws/ticket', { token })).body;
      const c = new Client(wsUrl(h.base, `ticket=${ticket}&v=${CLIENT_VERSION}`));
      return { c, ready: (await c.next('server.ready')).payload };
    };
    const ca = await open(a.accessToken);
    const cb = await open(b.accessToken);
    assert.deepEqual(ca.ready, { voiceStates: [], cinemaStates: [], noteCount: 1 });

    const conn = h.svc.hub.connections().find((c) => c.userId === a.user.id)!;
    h.svc.hub.subscribe(conn, topic('server', 's1'));
    assert.equal(h.svc.hub.publish(topic('server', 's1'), 'server.channel_deleted', { channelId: 'c1', serverId: 's1' }), 1);
    assert.equal((await ca.c.next('server.channel_deleted')).payload.channelId, 'c1');
    assert.equal(cb.c.has('server.channel_deleted'), false);

    h.svc.events.emit('server.deleted', { serverId: 's1' });
    assert.equal(h.svc.hub.publish(topic('server', 's1'), 'server.channel_deleted', { channelId: 'c2', serverId: 's1' }), 0);
    ca.c.close();
    cb.c.close();
  });

  it('refuse a second owner of a ready field, an area installed twice, and a state never installed', () => {
    assert.throws(() => h.svc.hub.provideReady('voiceStates', () => []), /twice/);
    assert.throws(() => new Service(defaultConfig({ port: 0 }), [notes, notes]), /twice/);
    const stray = defineArea({ name: 'stray', createState: () => 1, install() {} });
    assert.throws(() => h.svc.state(stray), /not installed/);
  });
});

describe('Router.replace', () => {
  it('replaces a route in its place and refuses to replace nothing', () => {
    const router = new Router();
    router.add({ method: 'GET', path: '/api/v1/servers', handler: () => 'placeholder' });
    router.replace({ method: 'GET', path: '/api/v1/servers', handler: () => 'real' });
    const m = router.match('GET', '/api/v1/servers');
    assert.ok(m && typeof m === 'object');
    assert.equal(m.route.handler({} as never), 'real');
    assert.throws(() => router.replace({ method: 'POST', path: '/api/v1/servers', handler: () => 'x' }), /no route to replace/);
  });
});

describe('the client version', () => {
  it('comes from the CMake project', () => {
    assert.equal(projectVersion('cmake_minimum_required(VERSION 3.25)\nproject(qorvel VERSION 1.2.3 DESCRIPTION "x" LANGUAGES C CXX)\n'), '1.2.3');
    assert.throws(() => projectVersion('project(qorvel LANGUAGES C)'), /VERSION/);
    assert.match(CLIENT_VERSION, /^\d+\.\d+\.\d+$/);
    assert.equal(defaultConfig().releaseVersion, CLIENT_VERSION);
  });
});
