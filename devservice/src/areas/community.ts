import type { Area } from '../service.ts';

/**
 * The lists the client loads right after sign-in. Servers, direct messages and
 * friends are empty here until their own area replaces these routes.
 */
export const community: Area = {
  name: 'community',
  install(svc) {
    svc.router.add(
      { method: 'GET', path: '/api/v1/servers', auth: true, handler: () => [] },
      { method: 'GET', path: '/api/v1/dms', auth: true, handler: () => [] },
      { method: 'GET', path: '/api/v1/friends', auth: true, handler: () => [] },
      { method: 'GET', path: '/api/v1/friends/requests', auth: true, handler: () => ({ incoming: [], outgoing: [] }) },
    );
  },
};
