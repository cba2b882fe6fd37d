// Records as the service sends and takes them, shared by the web app, the local service and the browser tests.

export interface User {
  id: string;
  username: string;
  displayName?: string;
  avatarColor?: string;
  bannerColor?: string;
  bio?: string;
  customStatus?: string;
  email?: string;
  createdAt?: string;
}

/** The user as others see it. */
export interface PublicUser {
  id: string;
  username: string;
  displayName: string;
  avatarColor: string;
  bannerColor: string;
  bio: string;
  customStatus: string;
  createdAt: string;
}

/** The user as the owner sees it. */
export interface OwnUser extends PublicUser {
  email: string;
}

export interface AuthSession {
  accessToken: string;
  refreshToken: string;
  user?: User;
}

export interface RegisterRequest {
  username: string;
  displayName: string;
  password: string;
  avatarColor: string;
  ageConfirmed: boolean;
  birthDate?: string;
  parentalConsentConfirmed: boolean;
  termsAccepted: boolean;
  privacyAccepted: boolean;
}

export interface LoginRequest {
  username: string;
  password: string;
}

export interface ProfileUpdate {
  displayName: string;
  avatarColor: string;
  bannerColor: string;
  bio: string;
  customStatus: string;
  currentPassword: string;
  newPassword: string;
}

export interface HealthStatus {
  status?: string;
  database?: string;
}

export interface ReleaseInfo {
  version?: string;
  minimumSupportedVersion?: string;
  forceUpdate?: boolean;
  sizeBytes?: number;
  downloadUrl?: string;
  sha256?: string;
}

export interface Server {
  id: string;
  name: string;
  ownerId?: string;
  iconColor?: string;
  roleId?: string;
  roleName?: string;
  rolePermissions?: number;
  createdAt?: string;
}

export interface Channel {
  id: string;
  serverId?: string;
  name: string;
  kind: 'text' | 'voice';
  position?: number;
  maxParticipants?: number;
  hasUnread?: boolean;
  mentionCount?: number;
}

export interface ActiveGame {
  name: string;
  details?: string;
  executable?: string;
  startedAtEpochSec?: number;
}

export interface Member {
  userId: string;
  username: string;
  displayName?: string;
  avatarColor?: string;
  roleId?: string;
  roleName?: string;
  online?: boolean;
  customStatus?: string;
  activity?: ActiveGame;
  createdAt?: string;
  /** Set locally on the own entry when the own profile is saved. */
  bannerColor?: string;
  bio?: string;
}

export interface Attachment {
  id?: string;
  url: string;
  fileName?: string;
  contentType?: string;
  size?: number;
}

export interface Message {
  id: string;
  channelId?: string;
  authorId?: string;
  authorUsername?: string;
  authorDisplayName?: string;
  authorAvatarColor?: string;
  content?: string;
  replyToId?: string | null;
  replyTo?: Message;
  attachments?: Attachment[];
  editedAt?: string | null;
  createdAt?: string;
  reactions?: Record<string, string[]>;
  /** The sender's key for one send, echoed back: a repeat of the send is answered with the same message. */
  nonce?: string;
}

export interface MessagePage {
  messages: Message[];
  nextCursorCreatedAt?: string;
  nextCursorId?: string;
  hasMore?: boolean;
}

export interface DmThread {
  id: string;
  peerId?: string;
  peerUsername: string;
  peerDisplayName?: string;
  peerAvatarColor?: string;
  lastMessageAt?: string;
}

export interface Friend {
  user: User;
  online?: boolean;
  customStatus?: string;
}

export interface FriendRequest {
  id: string;
  sender: User;
  receiver: User;
}

export interface VoiceState {
  channelId?: string | null;
  userId: string;
  username?: string;
  displayName?: string;
  avatarColor?: string;
  muted?: boolean;
  deafened?: boolean;
  speaking?: boolean;
}

export interface CinemaState {
  channelId: string;
  videoUrl?: string;
  currentTime?: number;
  isPlaying?: boolean;
  duration?: number;
  /** Milliseconds since the epoch, as a number or numeric text. */
  sentAt?: number | string;
  hostName?: string;
  hostId?: string;
}

export interface RtcToken {
  livekitUrl: string;
  token: string;
  canSpeak?: boolean;
}
