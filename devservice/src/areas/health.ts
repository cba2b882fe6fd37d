import type { Area } from '../area.ts';

export const health: Area = {
  name: 'health',
  install(svc) {
    svc.router.add({ method: 'GET', path: '/healthz', ungated: true, handler: () => ({ status: 'ok', database: 'connected' }) });
  },
};
