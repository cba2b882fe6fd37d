// Applies accepted service frames to the application stores.
import type { ActiveGame, Channel, CinemaState, Member, Message, User, VoiceState } from '@shared/records';
import type { Frame } from '@shared/frames';
import { userStore } from './stores/user';
import { notify } from './stores/notifications';
import { requestUpdateCheck } from './update';
import {
  navStore,
  removeVoiceParticipant,
  setInitialVoiceStates,
  setNavStore,
  updateVoiceParticipant,
} from '../community/nav';
import { loadFriends } from '../community/friends';
import { upsertChannel } from '../community/channels';
import { applyChannelDeleted, applyMemberJoined, applyMemberRemoved } from '../community/events';
import {
  applyDmMessageCreated,
  applyMessageCreated,
  applyMessageDeleted,
  applyMessageUpdated,
  applyReactionsUpdated,
  showTypingIndicator,
} from '../chat/messages';
import { applyCinemaState } from '../voice/voice';

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === 'string' && v !== '';

function windowAttended(): boolean {
  return document.hasFocus() && !document.hidden;
}

function isMine(message: Message): boolean {
  const me = userStore.currentUser;
  return !!me && !!message.authorId && message.authorId === me.id;
}

function authorName(m: Message): string {
  return m.authorDisplayName || m.authorUsername || '';
}

export function handleServerEvent(frame: Frame): void {
  const p = frame.payload;
  switch (frame.type) {
    case 'server.ready': {
      if (p.voiceStates != null) setInitialVoiceStates(p.voiceStates);
      if (Array.isArray(p.cinemaStates) && navStore.activeVoiceChannelId) {
        const entry = (p.cinemaStates as CinemaState[]).find((c) => isObj(c) && c.channelId === navStore.activeVoiceChannelId);
        if (entry) applyCinemaState(entry);
      }
      return;
    }
    case 'server.voice_participant_updated': {
      const state = p.state as VoiceState | undefined;
      if (isObj(state)) updateVoiceParticipant(state.channelId, state);
      return;
    }
    case 'server.message_created': {
      const m = p.message as Message | undefined;
      if (!isObj(m) || !isText(m.id)) return;
      if (!isMine(m)) {
        const open = navStore.navMode === 'server' && m.channelId === navStore.activeTextChannelId;
        if (!(windowAttended() && open)) {
          const channel = navStore.channels.find((c) => c.id === m.channelId);
          notify(authorName(m), m.content || 'مرفق ملف', m.authorAvatarColor, channel ? `#${channel.name}` : 'القورفل');
        }
      }
      applyMessageCreated(m);
      return;
    }
    case 'server.message_updated': {
      const m = p.message as Message | undefined;
      if (isObj(m) && isText(m.id)) applyMessageUpdated(m);
      return;
    }
    case 'server.message_deleted':
      if (isText(p.messageId)) applyMessageDeleted(p.messageId);
      return;
    case 'server.message_reaction_updated':
      if (isText(p.messageId) && isObj(p.reactions)) applyReactionsUpdated(p.messageId, p.reactions as Record<string, string[]>);
      return;
    case 'server.dm_message_created': {
      const m = p.message as Message | undefined;
      if (!isText(p.threadId) || !isObj(m) || !isText(m.id)) return;
      if (!isMine(m)) {
        const open = navStore.navMode === 'dms' && navStore.activeDmThreadId === p.threadId;
        if (!(windowAttended() && open)) notify(`خاص من ${authorName(m)}`, m.content || 'مرفق ملف', m.authorAvatarColor);
      }
      applyDmMessageCreated(p.threadId, m);
      return;
    }
    case 'server.user_profile_updated': {
      const u = p.user as User | undefined;
      if (!isObj(u) || !isText(u.id)) return;
      if (!navStore.members.some((m) => m.userId === u.id)) return;
      setNavStore(
        'members',
        navStore.members.map((m) =>
          m.userId === u.id
            ? {
                ...m,
                ...(u.displayName ? { displayName: u.displayName } : {}),
                ...(u.avatarColor ? { avatarColor: u.avatarColor } : {}),
                ...(u.customStatus ? { customStatus: u.customStatus } : {}),
              }
            : m,
        ),
      );
      return;
    }
    case 'server.typing_indicator':
      if (isText(p.channelId) && isText(p.userId)) showTypingIndicator(p.channelId, p.userId, String(p.displayName ?? ''));
      return;
    case 'server.presence_updated': {
      if (!isText(p.userId) || typeof p.online !== 'boolean') return;
      const userId = p.userId;
      const online = p.online;
      if (navStore.members.some((m) => m.userId === userId)) {
        setNavStore('members', navStore.members.map((m) => (m.userId === userId ? { ...m, online } : m)));
      }
      if (!online) removeVoiceParticipant(userId);
      return;
    }
    case 'server.channel_created': {
      const c = p.channel as Channel | undefined;
      if (!isObj(c) || !isText(c.id) || !isText(p.serverId)) return;
      if (p.serverId !== navStore.activeServerId) return;
      if (navStore.channels.some((x) => x.id === c.id)) return;
      upsertChannel(c);
      return;
    }
    case 'server.channel_deleted':
      if (isText(p.channelId)) applyChannelDeleted(p.channelId);
      return;
    case 'server.member_joined':
      if (isText(p.serverId) && isObj(p.member)) applyMemberJoined(p.serverId, p.member as unknown as Member);
      return;
    case 'server.member_removed':
      if (isText(p.serverId) && isText(p.userId)) applyMemberRemoved(p.serverId, p.userId);
      return;
    case 'server.new_release_available':
      requestUpdateCheck();
      return;
    case 'server.friend_request_received':
    case 'server.friend_request_accepted':
      void loadFriends();
      return;
    case 'server.user_activity_updated': {
      if (!isText(p.userId)) return;
      const userId = p.userId;
      const activity = isObj(p.activity) && isText(p.activity.name) ? (p.activity as unknown as ActiveGame) : undefined;
      if (!navStore.members.some((m) => m.userId === userId)) return;
      setNavStore(
        'members',
        navStore.members.map((m) => {
          if (m.userId !== userId) return m;
          const next = { ...m };
          if (activity) next.activity = activity;
          else delete next.activity;
          return next;
        }),
      );
      return;
    }
    case 'server.cinema_synced':
      // A state naming no channel is still applied (decided by applyCinemaState).
      applyCinemaState(p as unknown as CinemaState);
      return;
    default:
      return;
  }
}
