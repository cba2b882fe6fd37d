import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { ApiError } from '../src/errors.ts';
import { Router } from '../src/router.ts';
import { ageFromBirthDate, isAvatarValue } from '../src/validate.ts';
import { compareVersions } from '../../shared/version.ts';

describe('compareVersions', () => {
  const cases: Array<[string, string, number]> = [
    ['v1.2.3-beta', '1.2.2', 1],
    ['1.2', '1.2.0', 0],
    ['1.10.0', '1.9.9', 1],
    ['1.2.3.9', '1.2.3', 0],
    ['x.1', '0.0.9', 1],
    ['0.8.9', '0.9.0', -1],
    ['', '0.0.1', -1],
  ];
  for (const [a, b, sign] of cases) {
    it(`${a || '(empty)'} vs ${b}`, () => assert.equal(Math.sign(compareVersions(a, b)), sign));
  }
});

describe('Router', () => {
  const router = new Router();
  const h = (name: string) => () => name;
  router.add(
    { method: 'GET', path: '/api/v1/friends/requests', handler: h('requests') },
    { method: 'DELETE', path: '/api/v1/friends/:userId', handler: h('remove') },
    { method: 'GET', path: '/api/v1/friends/:userId', handler: h('one') },
    { method: 'GET', path: '/api/v1/users/:idOrName/profile', handler: h('profile') },
  );

  it('prefers literal segments over parameters, regardless of order', () => {
    const m = router.match('GET', '/api/v1/friends/requests');
    assert.ok(m && typeof m === 'object');
    assert.equal(m.route.handler({} as never), 'requests');
  });

  it('decodes parameters as one segment', () => {
    const m = router.match('GET', '/api/v1/users/a%2Fb/profile');
    assert.ok(m && typeof m === 'object');
    assert.deepEqual(m.params, { idOrName: 'a/b' });
  });

  it('tells a wrong method from an unknown path', () => {
    assert.equal(router.match('POST', '/api/v1/users/x/profile'), 'method');
    assert.equal(router.match('GET', '/api/v1/nothing'), null);
  });

  for (const bad of ['%2E%2E', '%2e', '.', '..', '%ZZ']) {
    it(`refuses the path parameter ${bad}`, () => {
      assert.throws(
        () => router.match('GET', `/api/v1/users/${bad}/profile`),
        (e) => e instanceof ApiError && e.status === 400,
      );
    });
  }

  it('refuses a route registered twice', () => {
    assert.throws(() => router.add({ method: 'GET', path: '/api/v1/friends/:other', handler: h('x') }), /twice/);
  });
});

describe('validation helpers', () => {
  it('accepts avatar colours and images only', () => {
    const table: Array<[string, boolean]> = [
      ['#3B82F6', true],
      ['#3b82f', false],
      ['data:image/webp;base64,AAAA', true],
      ['data:text/html;base64,AAAA', false],
      ['https://cdn.example.test/a.png', true],
      ['javascript:alert(1)', false],
    ];
    for (const [v, ok] of table) assert.equal(isAvatarValue(v), ok, v);
  });

  it('computes whole years of age', () => {
    const now = new Date(Date.UTC(2026, 5, 15));
    assert.equal(ageFromBirthDate('2010-06-15', now), 16);
    assert.equal(ageFromBirthDate('2010-06-16', now), 15);
    assert.equal(ageFromBirthDate('2010-02-30', now), null);
    assert.equal(ageFromBirthDate('2030-01-01', now), null);
    assert.equal(ageFromBirthDate('15/06/2010', now), null);
  });
});
