import type { Area } from '../area.ts';
import { auth } from './auth.ts';
import { chat } from './chat.ts';
import { cinema } from './cinema.ts';
import { community } from './community.ts';
import { control } from './control.ts';
import { friends } from './friends.ts';
import { health } from './health.ts';
import { realtime } from './realtime.ts';
import { releases } from './releases.ts';
import { users } from './users.ts';
import { voice } from './voice.ts';

/** Every area of the service, installed in this order; a new area adds its module here. */
export const areas: Area<unknown>[] = [health, releases, auth, users, realtime, community, friends, chat, voice, cinema, control];
