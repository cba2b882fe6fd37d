import { beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({ reply: null as unknown, fail: false }));
vi.mock('../core/native', async (orig) => ({
  ...(await orig<typeof import('../core/native')>()),
  isDesktopHost: () => true,
  invoke: vi.fn(async () => {
    if (native.fail) throw new Error('capture failed');
    return native.reply;
  }),
}));

const { clipFile, captureInstantClip, TEXT_CLIP_ATTACHED, TEXT_CLIP_FAILED } = await import('./clip');
const { resetNavStore, setNavStore } = await import('../community/nav');
const { resetMessagesStore } = await import('./messages');
const { messagesStore } = await import('./state');
const { notificationStore, resetNotificationStore } = await import('../core/stores/notifications');
const { apiClient } = await import('../core/api');

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

beforeEach(() => {
  resetNavStore();
  resetMessagesStore();
  resetNotificationStore();
  native.fail = false;
  vi.spyOn(apiClient, 'hasSavedSession').mockReturnValue(false);
});

describe('instant clip', () => {
  it.each([
    [{ dataUrl: PNG, fileName: 'clip-1.png' }, 'clip-1.png'],
    [{ dataUrl: PNG, fileName: '../../etc/x.png' }, 'clip-7.png'],
    [{ dataUrl: PNG }, 'clip-7.png'],
    [{ dataUrl: 'data:text/html;base64,PGI+' }, null],
    [{}, null],
    [null, null],
  ])('%j → %s', (clip, name) => {
    const f = clipFile(clip as never, 7);
    expect(f?.name ?? null).toBe(name);
    if (f) expect(f.type).toBe('image/png');
  });

  it('two clips in a row become two pending PNG attachments with their own ids', async () => {
    native.reply = { dataUrl: PNG, fileName: 'clip-a.png', sizeBytes: 8 };
    await captureInstantClip();
    await captureInstantClip();
    const list = messagesStore.pendingAttachments;
    expect(list).toHaveLength(2);
    expect(list.map((a) => a.contentType)).toEqual(['image/png', 'image/png']);
    expect(list[0].id).not.toBe(list[1].id);
    expect(notificationStore.toasts).toHaveLength(0);
  });

  it('a failed or empty capture adds nothing and shows a toast', async () => {
    native.fail = true;
    await captureInstantClip();
    native.fail = false;
    native.reply = {};
    await captureInstantClip();
    expect(messagesStore.pendingAttachments).toHaveLength(0);
    expect(notificationStore.toasts.map((t) => t.title)).toEqual([TEXT_CLIP_FAILED, TEXT_CLIP_FAILED]);
  });

  it.each([
    ['on the call stage, with a channel open', { navMode: 'server', activeChannelKind: 'voice', activeTextChannelId: 't1' }, '#general'],
    ['on the call stage, with a direct conversation open', { navMode: 'dms', activeChannelKind: 'voice', activeDmThreadId: 'd1' }, 'Omar'],
    ['in the text chat, where the composer shows it', { navMode: 'server', activeChannelKind: 'text', activeTextChannelId: 't1' }, null],
  ])('a clip taken %s says where it waits: %s', async (_where, nav, named) => {
    setNavStore({
      ...nav,
      channels: [{ id: 't1', serverId: 's1', name: 'general', kind: 'text' }],
      dmThreads: [{ id: 'd1', peerUsername: 'omar', peerDisplayName: 'Omar' }],
    } as never);
    native.reply = { dataUrl: PNG, fileName: 'clip-b.png', sizeBytes: 8 };
    await captureInstantClip();
    expect(messagesStore.pendingAttachments).toHaveLength(1);
    const toasts = notificationStore.toasts.map((t) => [t.title, t.body]);
    if (named === null) expect(toasts).toEqual([]);
    else {
      expect(toasts).toHaveLength(1);
      expect(toasts[0][0]).toBe(TEXT_CLIP_ATTACHED);
      expect(toasts[0][1]).toContain(named);
    }
  });
});
