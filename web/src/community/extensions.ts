// What other features add to the community's views and actions. Community calls
// these without knowing who registered them.
import type { Component } from 'solid-js';
import type { Channel } from '@shared/records';

export interface ChannelRowProps {
  chan: Channel & { isPrivate?: boolean };
  canManage?: boolean;
  onStartDrag?: (e: PointerEvent) => void;
  onContextMenu?: (e: MouseEvent, chan: Channel) => void;
  onDelete?: (chan: Channel) => void;
}

export interface ProfileExtraProps {
  /** The shown user's id, when known. */
  userId: string | undefined;
  own: boolean;
}

export interface VoiceChannelHandler {
  /** The sidebar row of a voice channel. */
  row: Component<ChannelRowProps>;
  join(channelId: string): Promise<void> | void;
  /** Shows a voice channel (a new one, say) without joining it. */
  open(channelId: string): void;
  /**
   * A channel is gone. Voice holds the call's channel and the one it shows, and ends or closes
   * what was in this one; community keeps no copy of either.
   */
  beforeRemove(channelId: string): Promise<void> | void;
  /**
   * The user is no longer in a server: voice ends a call or a join in it at once and closes a stage
   * of it. Asked before the server leaves the lists.
   */
  beforeServerRemoved(serverId: string): Promise<void> | void;
  /** The call's server and channel (joined, or reconnecting), which community follows besides the open server; voice owns both. */
  callPlace(): { serverId: string; channelId: string } | null;
  /** Fetches what this feature shows of an opened server; the result applies it unless the server was left meanwhile. */
  loadServer?(serverId: string): Promise<() => void>;
}

let voiceHandler: VoiceChannelHandler | null = null;
const profileExtras: Array<{ id: string; component: Component<ProfileExtraProps> }> = [];

export function registerVoiceChannels(handler: VoiceChannelHandler): () => void {
  voiceHandler = handler;
  return () => {
    if (voiceHandler === handler) voiceHandler = null;
  };
}

export function voiceChannelHandler(): VoiceChannelHandler | null {
  return voiceHandler;
}

/** A part of the profile card below the join date. */
export function registerProfileExtra(id: string, component: Component<ProfileExtraProps>): () => void {
  const entry = { id, component };
  profileExtras.push(entry);
  return () => {
    const i = profileExtras.indexOf(entry);
    if (i >= 0) profileExtras.splice(i, 1);
  };
}

export function profileExtraList(): readonly { id: string; component: Component<ProfileExtraProps> }[] {
  return profileExtras;
}
