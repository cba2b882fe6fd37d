// After a gap in the service's socket, one read of what this window shows, applied as a snapshot
// through the frames' own paths: what vanished goes the way of its delete frame, what came while
// the reads were on their way stays. Then the other features read what follows the gap.
import type { DmThread } from '@shared/records';
import { apiClient } from '../core/api';
import { oneAtATime } from '../core/one-at-a-time';
import { userStore } from '../core/stores/user';
import { communityEndpoints } from './api';
import { applyChannelList, forgetChannel, keepLocalChannel } from './channels';
import { voiceChannelHandler } from './extensions';
import { applyThreadList, knownThreadIds, loadFriends } from './friends';
import { applyMemberList, memberIds } from './members';
import { navStore, type NavChannel, type NavServer } from './nav';
import { idsOf } from './reloads';
import { applyListedUnread } from './unread';
import { applyServerList } from './servers';

const afterHooks: Array<() => void> = [];

/**
 * Runs after every ready frame of the socket, once what a gap may have changed was read again (at
 * once for the first socket of a session, whose lists the sign-in loads). Chat reads back the open
 * conversation here, voice tells the service of the call again.
 */
export function afterResync(fn: () => void): () => void {
  afterHooks.push(fn);
  return () => {
    const i = afterHooks.indexOf(fn);
    if (i >= 0) afterHooks.splice(i, 1);
  };
}

function runAfterHooks(): void {
  for (const fn of [...afterHooks]) {
    try {
      fn();
    } catch (e) {
      console.error('a step after the resync failed:', e);
    }
  }
}

/** A list answer, or null for a failed read or another shape: that part keeps what is shown. */
function listOf<T>(result: PromiseSettledResult<unknown>): T[] | null {
  if (result.status !== 'fulfilled' || !Array.isArray(result.value)) return null;
  return result.value.filter((v) => typeof v === 'object' && v !== null) as T[];
}

async function readAgainOnce(): Promise<void> {
  if (!userStore.currentUser) return;
  const epoch = apiClient.getSessionEpoch();
  const openId = navStore.activeServerId;
  const call = voiceChannelHandler()?.callPlace() ?? null;
  const callElsewhere = call && call.serverId !== openId ? call : null;
  const before = { servers: idsOf(navStore.servers), threads: knownThreadIds(), channels: idsOf(navStore.channels), members: memberIds() };
  const none = Promise.resolve(null);
  const [servers, threads, channels, members, callChannels] = await Promise.allSettled([
    communityEndpoints.listMyServers(),
    communityEndpoints.listDMThreads(),
    openId ? communityEndpoints.listChannels(openId) : none,
    openId ? communityEndpoints.listServerMembers(openId) : none,
    callElsewhere ? communityEndpoints.listChannels(callElsewhere.serverId) : none,
    loadFriends(),
  ]);
  if (apiClient.getSessionEpoch() !== epoch) return;
  // Servers first: one that is gone takes a call in it, and the open server, with it.
  const serverList = listOf<NavServer>(servers);
  if (serverList) await applyServerList(serverList, before.servers);
  const threadList = listOf<DmThread>(threads);
  if (threadList) applyThreadList(threadList, before.threads);
  if (openId && navStore.activeServerId === openId) {
    const channelList = listOf<NavChannel>(channels);
    if (channelList) {
      await applyChannelList(channelList, before.channels, keepLocalChannel);
      applyListedUnread(openId, channelList);
    }
    const memberList = listOf(members);
    if (memberList) applyMemberList(memberList, before.members);
  }
  // Of the call's server, when another is open, only the call's channel is shown.
  const callList = listOf<NavChannel>(callChannels);
  if (callElsewhere && callList && !callList.some((c) => c.id === callElsewhere.channelId)) {
    if (voiceChannelHandler()?.callPlace()?.channelId === callElsewhere.channelId) await forgetChannel(callElsewhere.channelId);
  }
}

const resync = oneAtATime(readAgainOnce, () => apiClient.getSessionEpoch());

/** The session whose socket last said it was ready. */
let readyEpoch: number | null = null;

/** The socket is ready: a second ready of a session follows a gap, so the lists are read again first. */
export function socketReady(): void {
  const epoch = apiClient.getSessionEpoch();
  const afterGap = readyEpoch === epoch;
  readyEpoch = epoch;
  if (!afterGap) {
    runAfterHooks();
    return;
  }
  void resync().then(() => {
    if (apiClient.getSessionEpoch() === epoch) runAfterHooks();
  });
}
