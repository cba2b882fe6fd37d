// Endpoints of channel and direct messages, reactions and attachments.
import { apiClient, jsonRequest, segment, type ApiClient } from '../core/api';
import type { Attachment, Message, MessagePage } from '@shared/records';

function messageBody(content: string, replyToId?: string | null, attachments?: Attachment[], nonce?: string): Record<string, unknown> {
  const body: Record<string, unknown> = { content, replyToId: replyToId ?? null };
  if (attachments && attachments.length) body.attachments = attachments;
  if (nonce) body.nonce = nonce;
  return body;
}

/** The endpoints over a client (the app's own by default). */
export function chatApi(client: Pick<ApiClient, 'request'> = apiClient) {
  return {
    async listChannelMessages(channelId: string, beforeCreatedAt?: string | null, beforeId?: string | null, limit = 50) {
      const q = new URLSearchParams();
      q.set('limit', String(limit));
      if (beforeCreatedAt && beforeId) {
        q.set('beforeCreatedAt', beforeCreatedAt);
        q.set('beforeId', beforeId);
      }
      return client.request<MessagePage>(`/api/v1/channels/${segment(channelId)}/messages?${q.toString()}`, { method: 'GET' });
    },
    /** `nonce`: the send's client key; the service answers a repeat with the message it stored. */
    async sendChannelMessage(channelId: string, content: string, replyToId?: string | null, attachments?: Attachment[], nonce?: string) {
      const body = messageBody(content, replyToId, attachments, nonce);
      return client.request<Message>(`/api/v1/channels/${segment(channelId)}/messages`, jsonRequest('POST', body));
    },
    async editChannelMessage(channelId: string, messageId: string, content: string) {
      return client.request<Message>(`/api/v1/channels/${segment(channelId)}/messages/${segment(messageId)}`, jsonRequest('PATCH', { content }));
    },
    async addReaction(channelId: string, messageId: string, emoji: string) {
      return client.request<Record<string, string[]>>(
        `/api/v1/channels/${segment(channelId)}/messages/${segment(messageId)}/reactions`,
        jsonRequest('POST', { emoji }),
      );
    },
    async removeReaction(channelId: string, messageId: string, emoji: string) {
      return client.request(`/api/v1/channels/${segment(channelId)}/messages/${segment(messageId)}/reactions/${segment(emoji)}`, {
        method: 'DELETE',
      });
    },
    async uploadAttachment(channelId: string, file: Blob & { name?: string }) {
      const form = new FormData();
      form.append('file', file, file.name ?? 'file');
      return client.request<Attachment>(`/api/v1/channels/${segment(channelId)}/attachments`, { method: 'POST', body: form });
    },
    async deleteChannelMessage(channelId: string, messageId: string) {
      return client.request(`/api/v1/channels/${segment(channelId)}/messages/${segment(messageId)}`, { method: 'DELETE' });
    },
    async markChannelRead(channelId: string, lastReadMessageId?: string | null) {
      return client.request(`/api/v1/channels/${segment(channelId)}/read`, jsonRequest('POST', { lastReadMessageId: lastReadMessageId ?? null }));
    },
    async listDMMessages(threadId: string) {
      return client.request<{ messages: Message[] }>(`/api/v1/dms/${segment(threadId)}/messages`, { method: 'GET' });
    },
    async sendDMMessage(threadId: string, content: string, replyToId?: string | null, attachments?: Attachment[], nonce?: string) {
      const body = messageBody(content, replyToId, attachments, nonce);
      return client.request<Message>(`/api/v1/dms/${segment(threadId)}/messages`, jsonRequest('POST', body));
    },
    async addDmReaction(threadId: string, messageId: string, emoji: string) {
      return client.request<Record<string, string[]>>(
        `/api/v1/dms/${segment(threadId)}/messages/${segment(messageId)}/reactions`,
        jsonRequest('POST', { emoji }),
      );
    },
    async removeDmReaction(threadId: string, messageId: string, emoji: string) {
      return client.request(`/api/v1/dms/${segment(threadId)}/messages/${segment(messageId)}/reactions/${segment(emoji)}`, {
        method: 'DELETE',
      });
    },
    async deleteDmMessage(threadId: string, messageId: string) {
      return client.request(`/api/v1/dms/${segment(threadId)}/messages/${segment(messageId)}`, { method: 'DELETE' });
    },
    async uploadDmAttachment(threadId: string, file: Blob & { name?: string }) {
      const form = new FormData();
      form.append('file', file, file.name ?? 'file');
      return client.request<Attachment>(`/api/v1/dms/${segment(threadId)}/attachments`, { method: 'POST', body: form });
    },
  };
}

export const chatEndpoints = chatApi();
