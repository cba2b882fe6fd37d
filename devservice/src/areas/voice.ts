import type { Area } from '../service.ts';

/** Voice rooms are not served here yet: the ready frame says nobody is in a call and nothing plays. */
export const voice: Area = {
  name: 'voice',
  install(svc) {
    svc.hub.provideReady('voiceStates', () => []);
    svc.hub.provideReady('cinemaStates', () => []);
  },
};
