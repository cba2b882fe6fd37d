// Endpoints of media-room tokens and who is in which voice channel.
import { apiClient, segment, type ApiClient } from '../core/api';
import type { RtcToken, VoiceState } from '@shared/records';

/** The endpoints over a client (the app's own by default). */
export function voiceApi(client: Pick<ApiClient, 'request'> = apiClient) {
  return {
    async issueVoiceToken(channelId: string) {
      return client.request<RtcToken>(`/api/v1/channels/${segment(channelId)}/rtc-token`, { method: 'POST' });
    },
    async listServerVoiceStates(serverId: string): Promise<VoiceState[]> {
      try {
        const list = await client.request<VoiceState[]>(`/api/v1/servers/${segment(serverId)}/voice-states`, { method: 'GET' });
        return Array.isArray(list) ? list : [];
      } catch {
        return [];
      }
    },
  };
}

export const voiceEndpoints = voiceApi();
