// Creating, removing and ordering the open server's channels.
import { unwrap } from 'solid-js/store';
import { setUiStore } from '../core/stores/ui';
import { voiceChannelHandler } from './extensions';
import { byPosition, navStore, selectTextChannel, setNavStore, textChannels, type NavChannel } from './nav';
import { confirmAction } from './confirm';
import { asRecord } from './report';
import { apiClient } from '../core/api';
import { askedHere, reportFailure } from '../core/report';
import { communityEndpoints } from './api';
import { setDialogStore } from './dialogs';
import { readAgain, unchangedOr } from './reloads';

export const NEW_CHANNEL_MAX_PARTICIPANTS = 25;
export const CONTEXT_MENU_MARGIN = 220;

/** Merges a channel into the list once, whether the socket's notice or the create reply comes first. */
export function upsertChannel(channel: NavChannel): void {
  const i = navStore.channels.findIndex((c) => c.id === channel.id);
  if (i < 0) setNavStore('channels', [...navStore.channels, channel]);
  else
    setNavStore(
      'channels',
      navStore.channels.map((c, j) => (j === i ? { ...c, ...channel, isPrivate: c.isPrivate, allowedRoleIds: c.allowedRoleIds } : c)),
    );
}

/** The session whose channel creation is on its way: one at a time, and never one of an ended session. */
let creatingIn: number | null = null;

/** CreateChannelModal's submit: the channel appears (and opens) under the service's id, or the dialog shows why not. */
export async function createChannelFromForm(): Promise<void> {
  const name = navStore.newChannelName.trim();
  const kind = navStore.newChannelKind;
  const serverId = navStore.activeServerId;
  const from = askedHere();
  if (!serverId || !name || creatingIn === from.epoch) return;
  creatingIn = from.epoch;
  setUiStore('errorMessage', '');
  try {
    const position = navStore.channels.length + 1;
    const made = asRecord<NavChannel>(
      await communityEndpoints.createChannel(serverId, { name, kind, position, maxParticipants: NEW_CHANNEL_MAX_PARTICIPANTS }),
    );
    if (navStore.activeServerId !== serverId) return;
    setNavStore({ newChannelName: '', isPrivateChannel: false, selectedAllowedRoleIds: [] });
    setDialogStore('showAddChannelForm', false);
    upsertChannel({ ...made, isPrivate: false, allowedRoleIds: [] });
    if (made.kind === 'voice') voiceChannelHandler()?.open(made.id);
    else selectTextChannel(made.id);
  } catch (e) {
    reportFailure(from, e, { toast: true });
  } finally {
    if (creatingIn === from.epoch) creatingIn = null;
  }
}

/** Takes a channel off the list; the open text channel moves to the first one left, or to none. */
function dropFromList(channelId: string): void {
  if (!navStore.channels.some((c) => c.id === channelId)) return;
  setNavStore(
    'channels',
    navStore.channels.filter((c) => c.id !== channelId),
  );
  if (navStore.activeTextChannelId !== channelId) return;
  const next = textChannels()[0];
  if (next) selectTextChannel(next.id);
  // No text channel is left: no conversation is shown, rather than the deleted one's.
  else setNavStore({ activeTextChannelId: null });
}

/**
 * A channel that is gone, deleted here or by someone else: voice ends a call or closes a stage in
 * it (whichever server is open), and it leaves the list. The one path for both.
 */
export async function forgetChannel(channelId: string): Promise<void> {
  dropFromList(channelId);
  try {
    await voiceChannelHandler()?.beforeRemove(channelId);
  } catch (e) {
    console.warn('leaving a removed channel failed:', e);
  }
}

/**
 * A listed channel read again, with what this window set on it: its place and kind, its private
 * and unread marks. Unchanged, it keeps the record held, so its row stays as it is.
 */
export function keepLocalChannel(held: NavChannel, listed: NavChannel): NavChannel {
  const { position, kind, isPrivate, allowedRoleIds, hasUnread } = held;
  return unchangedOr(held, { ...listed, position, kind, isPrivate, allowedRoleIds, hasUnread });
}

/**
 * The open server's channel list read again (`before`: the ids held when it was asked for): a
 * channel that vanished goes the way of its delete frame, so a call in it ends; one created
 * while the list was on its way stays. Settles once what was in the vanished ones has ended.
 */
export function applyChannelList(
  answer: readonly NavChannel[],
  before: ReadonlySet<string>,
  merge?: (held: NavChannel, listed: NavChannel) => NavChannel,
): Promise<void> {
  const gone = readAgain(answer, before, unwrap(navStore.channels), (x) => x.id).vanished.map((c) => forgetChannel(c.id));
  setNavStore('channels', readAgain(answer, before, unwrap(navStore.channels), (x) => x.id, { merge }).list);
  return Promise.all(gone).then(() => {});
}

/** Removes a channel after asking; a refused delete puts it back and says why. */
export async function removeChannel(channelId: string): Promise<void> {
  const channel = navStore.channels.find((c) => c.id === channelId);
  if (!channel) return;
  const question = `هل تريد حذف القناة "${channel.name}"؟ لا يمكن التراجع عن ذلك.`;
  if (!(await confirmAction(question, 'حذف القناة'))) return;
  const from = askedHere();
  const serverId = navStore.activeServerId;
  const index = navStore.channels.findIndex((c) => c.id === channelId);
  if (index < 0) return;
  const wasText = navStore.activeTextChannelId === channelId;
  dropFromList(channelId);
  try {
    await communityEndpoints.deleteChannel(channelId);
  } catch (e) {
    if (from.epoch === apiClient.getSessionEpoch() && navStore.activeServerId === serverId && !navStore.channels.some((c) => c.id === channelId)) {
      const list = [...navStore.channels];
      list.splice(Math.min(index, list.length), 0, channel);
      setNavStore('channels', list);
      if (wasText) selectTextChannel(channelId);
    }
    reportFailure(from, e, { toast: true });
    return;
  }
  // Gone for the service too: a call in it ends now (the service's notice may come first or not at all).
  await forgetChannel(channelId);
}

/** Moves a channel before or after another (taking its kind) and renumbers the server's channels 1, 2, 3, … */
export function reorderChannel(draggedId: string, targetId: string, position: 'before' | 'after' = 'before'): void {
  if (draggedId === targetId) return;
  const serverId = navStore.activeServerId;
  const mine = (c: NavChannel | undefined) => !!c && (!c.serverId || c.serverId === serverId);
  const dragged = navStore.channels.find((c) => c.id === draggedId);
  const target = navStore.channels.find((c) => c.id === targetId);
  if (!serverId || !mine(dragged) || !mine(target)) return;
  const rest = byPosition(navStore.channels).filter((c) => c.id !== draggedId);
  let at = rest.findIndex((c) => c.id === targetId);
  at = at < 0 ? rest.length : at + (position === 'after' ? 1 : 0);
  rest.splice(at, 0, { ...dragged!, kind: target!.kind });
  setNavStore(
    'channels',
    rest.map((c, i) => ({ ...c, position: i + 1 })),
  );
}

function neighbour(channelId: string, step: -1 | 1): NavChannel | undefined {
  const channel = navStore.channels.find((c) => c.id === channelId);
  if (!channel) return undefined;
  const list = byPosition(navStore.channels.filter((c) => c.kind === channel.kind));
  const i = list.findIndex((c) => c.id === channelId);
  return list[i + step];
}

export function moveChannelUp(channelId: string): void {
  const prev = neighbour(channelId, -1);
  if (prev) reorderChannel(channelId, prev.id, 'before');
}

export function moveChannelDown(channelId: string): void {
  const next = neighbour(channelId, 1);
  if (next) reorderChannel(channelId, next.id, 'after');
}

export function openCreateChannel(kind: 'text' | 'voice'): void {
  setNavStore('newChannelKind', kind);
  setDialogStore('showAddChannelForm', true);
  setUiStore('errorMessage', '');
}
