// Endpoints of servers, members, channels, invites, friends and direct-message threads.
import { apiClient, jsonRequest, segment, type ApiClient } from '../core/api';
import type { Channel, DmThread, Friend, FriendRequest, Member, Server, User } from '@shared/records';

export function cleanInviteCode(code: string): string {
  return (code ?? '')
    .trim()
    .replace(/^qorvel:\/\/invite\//i, '')
    .replace(/\/+$/, '');
}

/** The endpoints over a client (the app's own by default). */
export function communityApi(client: Pick<ApiClient, 'request'> = apiClient) {
  return {
    async getUserProfile(idOrName: string) {
      return client.request<User>(`/api/v1/users/${segment(idOrName)}/profile`, { method: 'GET' });
    },
    listFriends() {
      return client.request<Friend[]>('/api/v1/friends', { method: 'GET' });
    },
    listFriendRequests() {
      return client.request<{ incoming: FriendRequest[]; outgoing: FriendRequest[] }>('/api/v1/friends/requests', { method: 'GET' });
    },
    sendFriendRequest(username: string) {
      return client.request('/api/v1/friends/requests', jsonRequest('POST', { username }));
    },
    async acceptFriendRequest(id: string) {
      return client.request(`/api/v1/friends/requests/${segment(id)}/accept`, { method: 'POST' });
    },
    async declineFriendRequest(id: string) {
      return client.request(`/api/v1/friends/requests/${segment(id)}/decline`, { method: 'POST' });
    },
    async removeFriend(userId: string) {
      return client.request(`/api/v1/friends/${segment(userId)}`, { method: 'DELETE' });
    },
    listMyServers() {
      return client.request<Server[]>('/api/v1/servers', { method: 'GET' });
    },
    createServer(req: { name: string; iconColor: string }) {
      return client.request<Server>('/api/v1/servers', jsonRequest('POST', { name: req.name, iconColor: req.iconColor }));
    },
    async deleteServer(serverId: string) {
      return client.request(`/api/v1/servers/${segment(serverId)}`, { method: 'DELETE' });
    },
    async leaveServer(serverId: string) {
      return client.request(`/api/v1/servers/${segment(serverId)}/leave`, { method: 'POST' });
    },
    async transferServerOwnership(serverId: string, newOwnerId: string) {
      return client.request(`/api/v1/servers/${segment(serverId)}/transfer-ownership`, jsonRequest('POST', { newOwnerId }));
    },
    async listServerMembers(serverId: string) {
      return client.request<Member[]>(`/api/v1/servers/${segment(serverId)}/members`, { method: 'GET' });
    },
    async kickMember(serverId: string, userId: string) {
      return client.request(`/api/v1/servers/${segment(serverId)}/members/${segment(userId)}/kick`, { method: 'POST' });
    },
    async banMember(serverId: string, userId: string, reason = '') {
      return client.request(`/api/v1/servers/${segment(serverId)}/members/${segment(userId)}/ban`, jsonRequest('POST', { reason }));
    },
    async listChannels(serverId: string) {
      return client.request<Channel[]>(`/api/v1/servers/${segment(serverId)}/channels`, { method: 'GET' });
    },
    async createChannel(serverId: string, req: { name: string; kind: string; position: number; maxParticipants: number }) {
      const { name, kind, position, maxParticipants } = req;
      return client.request<Channel>(`/api/v1/servers/${segment(serverId)}/channels`, jsonRequest('POST', { name, kind, position, maxParticipants }));
    },
    async deleteChannel(channelId: string) {
      return client.request(`/api/v1/channels/${segment(channelId)}`, { method: 'DELETE' });
    },
    async createInvite(serverId: string, options: object = { maxUses: 0, expiresInHours: 24 }) {
      return client.request<{ code: string }>(`/api/v1/servers/${segment(serverId)}/invites`, jsonRequest('POST', options));
    },
    async joinByInvite(code: string) {
      return client.request<Server>(`/api/v1/invites/${segment(cleanInviteCode(code))}/join`, { method: 'POST' });
    },
    listDMThreads() {
      return client.request<DmThread[]>('/api/v1/dms', { method: 'GET' });
    },
    openDMThread(targetUsername: string) {
      return client.request<DmThread>('/api/v1/dms', jsonRequest('POST', { targetUsername }));
    },
  };
}

export const communityEndpoints = communityApi();
