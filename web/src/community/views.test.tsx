import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { resetUiStore } from '../core/stores/ui';
import { openProfile, resetDialogStore, setDialogStore } from './dialogs';
import { communityEndpoints } from './api';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { apiClient } from '../core/api';
import { defaultEmojis, navStore, resetNavStore, setNavStore, textChannels } from './nav';
import { resetFriendsStore } from './friends';
import { refreshServerMembers } from './members';
import { MemberList, ProfileModal, ServerRail } from './views';
import { CreateChannelModal } from './views/sidebar';
import { bannerStyle, cssUrl, initials, nameColor, safeColor, safeImage, shownName } from '../core/ui/safe';
import { Avatar } from '../core/ui/primitives';
import { ChannelSidebar } from './views/sidebar';
import { resetVoiceStore, setVoiceStore } from '../voice/voice';
import { emptyTelemetry, roomController } from '../voice/room';
import { setChannelParticipants } from '../voice/participants';

const MARKUP = '<img src=x onerror="window.__pwned=1"><b>x</b>';

beforeEach(() => {
  localStorage.clear();
  resetUiStore();
  resetUserStore();
  resetNavStore();
  resetFriendsStore();
  resetDialogStore();
  resetVoiceStore();
  setUserStore('currentUser', { id: 'u1', username: 'sara' });
  vi.spyOn(communityEndpoints, 'getUserProfile').mockRejectedValue(new Error('offline'));
  vi.spyOn(communityEndpoints, 'listFriends').mockResolvedValue([]);
  vi.spyOn(communityEndpoints, 'listFriendRequests').mockResolvedValue({ incoming: [], outgoing: [] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('values from the service', () => {
  it('accepts only plain colours and https or data images', () => {
    const table: Array<[string, string | undefined, string | undefined]> = [
      ['#abc', '#abc', undefined],
      ['#A1B2C3', '#A1B2C3', undefined],
      ['#abcd', undefined, undefined],
      ['red; background: url(//evil)', undefined, undefined],
      ['https://cdn.example/a.png', undefined, 'https://cdn.example/a.png'],
      ['http://cdn.example/a.png', undefined, undefined],
      ['javascript:alert(1)', undefined, undefined],
      ['data:image/png;base64,AAAA', undefined, 'data:image/png;base64,AAAA'],
      ['data:text/html;base64,AAAA', undefined, undefined],
    ];
    // An avatar draws the accepted picture, else the accepted colour, else the name's colour.
    const avatar = (src: string) => {
      const { container, unmount } = render(() => <Avatar src={src} name="Q" />);
      const img = container.querySelector('img');
      const face = container.querySelector<HTMLElement>('span.h-full.w-full');
      const out = img ? img.getAttribute('src') : face!.style.backgroundColor;
      unmount();
      return out;
    };
    const rgb = (hex: string) => {
      const probe = document.createElement('span');
      probe.style.backgroundColor = hex;
      return probe.style.backgroundColor;
    };
    for (const [v, color, image] of table) {
      expect(safeColor(v), v).toBe(color);
      expect(safeImage(v), v).toBe(image);
      expect(avatar(v), v).toBe(image ?? rgb(color ?? nameColor('Q')));
    }
  });

  it('quotes and escapes image links and keeps unknown banners out', () => {
    expect(cssUrl('https://x.example/a"b).png')).toBe('url("https://x.example/a\\22 b).png")');
    expect(bannerStyle('https://x.example/b.png', 'G')['background-image']).toBe('url("https://x.example/b.png")');
    expect(bannerStyle('linear-gradient(135deg, #ec4899, #f43f5e)', 'G')).toEqual({ 'background-image': 'linear-gradient(135deg, #ec4899, #f43f5e)' });
    expect(bannerStyle('url(javascript:x)', 'G')).toEqual({ 'background-image': 'G' });
    expect(bannerStyle('http://x.example/b.png', 'G')).toEqual({ 'background-image': 'G' });
  });

  it('counts initials in code points', () => {
    expect(initials('😀😎 club')).toBe('😀😎');
    expect(initials('qorvel')).toBe('QO');
    expect(initials('  ')).toBe('?');
  });

  it.each([
    ['a right-to-left embedding first', '\u202bسارة', 'س'],
    ['a right-to-left mark and an isolate', '\u200f\u2067omar\u2069', 'O'],
    ['zero-width and filler characters', '\u200b\u200d\ufeff\u3164lina', 'L'],
    ['a mark with no letter under it', '\u0301\u064eali', 'A'],
    ['white space, then a control', ' \u0007 zed', 'Z'],
    ['nothing drawn at all', '\u202b\u200f', 'Q'],
  ])('an avatar takes the first letter drawn: %s', (_case, name, letter) => {
    const { container } = render(() => <Avatar name={name} />);
    expect(container.textContent).toBe(letter);
  });

  it.each([
    ['a name of 64 letters, the service limit, whole', 'x'.repeat(64), 'x'.repeat(64)],
    ['64 letters outside the basic plane, whole', '𝒜'.repeat(64), '𝒜'.repeat(64)],
    ['a longer one cut after 64', 'y'.repeat(65), `${'y'.repeat(64)}…`],
    ['a million letters cut the same', 'z'.repeat(1_000_000), `${'z'.repeat(64)}…`],
    ['never inside a pair', 'a' + '𝒜'.repeat(100), `a${'𝒜'.repeat(63)}…`],
  ])('a shown name: %s', (_case, name, shown) => {
    expect(shownName(name)).toBe(shown);
  });
});

describe('views', () => {
  it('shows service names as text, never markup', () => {
    setNavStore({
      servers: [{ id: 's1', name: MARKUP, ownerId: 'u9', iconColor: 'red;x' }],
      activeServerId: 's1',
      members: [{ userId: 'u2', username: 'b', displayName: MARKUP, online: true, roleColor: 'expression(x)', customStatus: MARKUP }],
    });
    render(() => (
      <>
        <ServerRail />
        <MemberList />
      </>
    ));
    expect(document.querySelector('img[src="x"], b')).toBeNull();
    expect(screen.getByTestId('member-name').textContent).toBe(MARKUP);
    expect(screen.getByTestId('member-name').getAttribute('style') ?? '').not.toContain('expression');
    expect(screen.getByTestId('server-rail-item').getAttribute('style') ?? '').not.toContain('red');
  });

  it('a profile keeps the bio line breaks, writes direction from the text and shows no made-up join date', async () => {
    render(() => <ProfileModal />);
    openProfile({ id: 'u2', username: 'b', displayName: 'B', bio: 'one\ntwo' });
    const bio = await screen.findByTestId('profile-bio');
    expect(bio.textContent).toBe('one\ntwo');
    expect(bio.getAttribute('dir')).toBe('auto');
    expect(bio.style.whiteSpace).toBe('pre-wrap');
    expect(screen.getByTestId('profile-joined').textContent).toBe('عضو قديم');
    expect(screen.queryByTestId('profile-volume')).toBeNull();
  });

  it('what voice registers shows in the community views: the voice rows and, in a call, the volume of another user', async () => {
    setNavStore({
      activeServerId: 's1',
      servers: [{ id: 's1', name: 'S' }] as never,
      channels: [{ id: 'v1', serverId: 's1', name: 'lounge', kind: 'voice' }] as never,
    });
    setChannelParticipants('v1', [{ userId: 'u2', username: 'ali', displayName: 'Ali', muted: false, deafened: false, speaking: false }]);
    render(() => <ChannelSidebar />);
    expect((await screen.findByTestId('voice-participant-u2')).textContent).toContain('Ali');
    cleanup();

    const setVolume = vi.spyOn(roomController, 'setParticipantVolume').mockImplementation(() => {});
    setVoiceStore('telemetry', { ...emptyTelemetry(), connected: true });
    render(() => <ProfileModal />);
    openProfile({ id: 'u2', username: 'ali', displayName: 'Ali' });
    const slider = (await screen.findByTestId('profile-volume')) as HTMLInputElement;
    expect(slider.value).toBe('100');
    slider.value = '150';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    expect(setVolume).toHaveBeenCalledWith('u2', 150);
    openProfile({ id: 'u1', username: 'sara' });
    await vi.waitFor(() => expect(screen.queryByTestId('profile-volume')).toBeNull());
  });

  it('opening the own profile writes nothing to the service', async () => {
    const update = vi.spyOn(apiClient, 'updateProfile');
    render(() => <ProfileModal />);
    openProfile({ id: 'u1', username: 'sara' });
    expect(await screen.findByTestId('profile-edit')).toBeTruthy();
    expect(update).not.toHaveBeenCalled();
  });

  it('an edit counts as unsaved only while the settings dialog holds it changed', async () => {
    setUserStore({ currentUser: { id: 'u1', username: 'sara', bio: 'from the service' }, editBioStatus: 'typed earlier' });
    render(() => <ProfileModal />);
    openProfile({ id: 'u1', username: 'sara' });
    expect((await screen.findByTestId('profile-bio')).textContent).toBe('from the service');
    setUserStore('editOpenedWith', { displayName: '', avatar: '', banner: '', bio: 'opened with', status: '' });
    expect(screen.getByTestId('profile-bio').textContent).toBe('typed earlier');
    setUserStore('editBioStatus', 'opened with');
    expect(screen.getByTestId('profile-bio').textContent).toBe('from the service');
    setUserStore('editBioStatus', 'typed earlier');
    expect(screen.getByTestId('profile-bio').textContent).toBe('typed earlier');
  });

  it('offers the private channel option disabled', () => {
    setDialogStore('showAddChannelForm', true);
    render(() => <CreateChannelModal />);
    const box = screen.getByTestId('channel-private') as HTMLInputElement;
    expect([box.disabled, box.checked]).toEqual([true, false]);
  });
});

describe('member list', () => {
  it('draws the rows in view of a server of many members, each at its place, and follows the scroll to the last', () => {
    const members = Array.from({ length: 600 }, (_, i) => ({ userId: `m${i}`, username: `m${String(i).padStart(3, '0')}`, online: i < 300 }));
    setNavStore({ navMode: 'server', activeServerId: 's1', servers: [{ id: 's1', name: 'S' }] as never, members });
    render(() => <MemberList />);
    const drawn = () => [...document.querySelectorAll<HTMLElement>('[data-testid=member-row]')];
    expect(drawn().length).toBeGreaterThan(10);
    expect(drawn().length).toBeLessThan(60);
    expect(screen.getByTestId('member-group-online')).toBeTruthy();
    // Headings take 32 px and rows 44: the list's height is the whole list's, whatever is drawn.
    const box = screen.getByTestId('member-list').querySelector<HTMLElement>('.overflow-y-auto')!;
    const height = (el: Element) => parseFloat((el as HTMLElement).style.height);
    expect([...box.children].reduce((sum, el) => sum + height(el), 0)).toBe(2 * 32 + 600 * 44);
    Object.defineProperty(box, 'scrollTop', { value: 2 * 32 + 600 * 44 - 800, configurable: true });
    box.dispatchEvent(new Event('scroll'));
    expect(drawn().at(-1)!.dataset.userId).toBe('m599');
    expect(screen.queryByTestId('member-group-online')).toBeNull();
  });

  it('a refresh redraws only the member that changed, in its new group', async () => {
    const members = [
      { userId: 'u2', username: 'ali', online: true },
      { userId: 'u3', username: 'omar', online: false },
      { userId: 'u4', username: 'huda', online: false },
    ];
    setNavStore({ navMode: 'server', activeServerId: 's1', servers: [{ id: 's1', name: 'S' }] as never, members: members.map((m) => ({ ...m })) });
    const list = vi.spyOn(communityEndpoints, 'listServerMembers').mockResolvedValue(members.map((m) => ({ ...m })) as never);
    render(() => <MemberList />);
    const row = (id: string) => document.querySelector<HTMLElement>(`[data-testid=member-row][data-user-id=${id}]`)!;
    const [ali, omar] = [row('u2'), row('u3')];
    await refreshServerMembers();
    expect([row('u2'), row('u3')]).toEqual([ali, omar]);

    list.mockResolvedValue(members.map((m) => (m.userId === 'u4' ? { ...m, online: true, customStatus: 'hi' } : { ...m })) as never);
    await refreshServerMembers();
    expect([row('u2'), row('u3')]).toEqual([ali, omar]);
    expect(row('u4').dataset.online).toBe('true');
    expect(row('u4').textContent).toContain('hi');
    expect(screen.getByTestId('member-group-online').textContent).toContain('— 2');
  });

  // 100 online members, then 900 offline: the online head at 0, online rows from 32 every 44 px,
  // the offline head at 4432 and offline rows from 4464. The view is 800 px (jsdom has no layout),
  // with 400 px drawn beyond each edge.
  it.each([
    ['at the top', 0, ['on0', 'on26'], ['online']],
    ['across the two groups', 4332, ['on88', 'off24'], ['offline']],
    ['at the end', 1000 * 44 + 64 - 800, ['off872', 'off899'], []],
  ])('a long list draws the rows in view at their places %s', (_, top, [first, last], heads) => {
    const members = Array.from({ length: 1000 }, (_, i) =>
      i < 100 ? { userId: `on${i}`, username: `on${i}`, online: true } : { userId: `off${i - 100}`, username: `off${i - 100}`, online: false },
    );
    setNavStore({ navMode: 'server', activeServerId: 's1', servers: [{ id: 's1', name: 'S' }] as never, members });
    render(() => <MemberList />);
    const box = screen.getByTestId('member-list').querySelector<HTMLElement>('.overflow-y-auto')!;
    Object.defineProperty(box, 'scrollTop', { value: top, configurable: true });
    box.dispatchEvent(new Event('scroll'));
    const rows = screen.getAllByTestId('member-row');
    expect([rows[0].dataset.userId, rows.at(-1)!.dataset.userId]).toEqual([first, last]);
    const place = (id: string) => {
      const i = Number(id.replace(/\D/g, ''));
      return id.startsWith('on') ? 32 + 44 * i : 4464 + 44 * i;
    };
    // Each drawn item sits below the space above it and the items drawn before it.
    const drawn = [...box.children] as HTMLElement[];
    const tops = new Map<Element, number>();
    let y = parseFloat(drawn[0].style.height);
    for (const el of drawn.slice(1, -1)) {
      tops.set(el.firstElementChild!, y);
      y += parseFloat(el.style.height);
    }
    for (const row of rows) expect(tops.get(row)).toBe(place(row.dataset.userId!));
    expect(rows.map((r) => r.dataset.userId)).toEqual(
      members
        .slice(
          members.findIndex((m) => m.userId === first),
          members.findIndex((m) => m.userId === last) + 1,
        )
        .map((m) => m.userId),
    );
    expect(['online', 'offline'].filter((h) => screen.queryByTestId(`member-group-${h}`))).toEqual(heads);
    if (heads.includes('offline')) expect(tops.get(screen.getByTestId('member-group-offline'))).toBe(4432);
    expect(y + parseFloat(drawn.at(-1)!.style.height)).toBe(32 + 100 * 44 + 32 + 900 * 44);
  });

  it('a scroll keeps the nodes of the rows that stay in view', () => {
    const members = Array.from({ length: 1000 }, (_, i) => ({ userId: `m${i}`, username: `m${i}`, online: false }));
    setNavStore({ navMode: 'server', activeServerId: 's1', servers: [{ id: 's1', name: 'S' }] as never, members });
    render(() => <MemberList />);
    const box = screen.getByTestId('member-list').querySelector<HTMLElement>('.overflow-y-auto')!;
    const row = (id: string) => document.querySelector<HTMLElement>(`[data-testid=member-row][data-user-id=${id}]`);
    const kept = row('m20');
    Object.defineProperty(box, 'scrollTop', { value: 880, configurable: true });
    box.dispatchEvent(new Event('scroll'));
    expect(row('m20')).toBe(kept);
    expect(row('m0')).toBeNull();
    expect(row('m36')).not.toBeNull();
  });
});

describe('default emojis', () => {
  it('are pictures carried in the app, which the image rule admits', () => {
    expect(defaultEmojis().map((e) => e.name)).toEqual(['kekw', 'fire', 'rocket']);
    for (const e of defaultEmojis()) {
      expect(e.url.startsWith('data:image/svg+xml;base64,')).toBe(true);
      expect(safeImage(e.url)).toBe(e.url);
      expect(atob(e.url.slice(e.url.indexOf(',') + 1))).toMatch(/^<svg [^>]*viewBox="0 0 36 36"/);
    }
  });
});

describe('channel menu and dragging', () => {
  const channels = () => [
    { id: 'c1', serverId: 's1', name: 'one', kind: 'text', position: 1 },
    { id: 'c2', serverId: 's1', name: 'two', kind: 'text', position: 2 },
    { id: 'c3', serverId: 's1', name: 'three', kind: 'text', position: 3 },
  ];
  const order = () =>
    textChannels()
      .map((c) => c.id)
      .join(' ');
  const row = (id: string) => document.querySelector<HTMLElement>(`[data-channel-id=${id}]`)!;
  beforeEach(() => {
    setNavStore({ activeServerId: 's1', servers: [{ id: 's1', name: 'S', ownerId: 'u1' }] as never, channels: channels() as never });
  });

  it('a channel’s menu moves it, closes, and acts on the channel it was opened for', () => {
    render(() => <ChannelSidebar />);
    fireEvent.contextMenu(row('c2').querySelector('[data-testid=text-channel]')!);
    fireEvent.click(screen.getByTestId('channel-move-up'));
    expect(order()).toBe('c2 c1 c3');
    expect(screen.queryByTestId('channel-menu')).toBeNull();
    fireEvent.contextMenu(row('c2').querySelector('[data-testid=text-channel]')!);
    fireEvent.click(screen.getByText('فتح القناة النصية'));
    expect(navStore.activeTextChannelId).toBe('c2');
  });

  it('a channel dragged past a few pixels onto another row goes to that side of it, with a ghost meanwhile', () => {
    render(() => <ChannelSidebar />);
    const grip = row('c3').querySelector<HTMLElement>('[aria-label="سحب القناة"]')!;
    vi.spyOn(row('c1'), 'getBoundingClientRect').mockReturnValue({ top: 0, height: 32 } as DOMRect);
    const under = document.elementFromPoint;
    document.elementFromPoint = () => row('c1');
    const pointer = (type: string, y: number) => window.dispatchEvent(new MouseEvent(type, { clientX: 10, clientY: y }));
    const ghost = () => [...document.querySelectorAll('.shadow-modal')].some((el) => el.textContent === 'three');
    fireEvent.pointerDown(grip, { button: 0, clientX: 10, clientY: 100 });
    pointer('pointermove', 98);
    expect(ghost()).toBe(false);
    pointer('pointermove', 5);
    expect(ghost()).toBe(true);
    pointer('pointerup', 5);
    expect(order()).toBe('c3 c1 c2');
    expect(ghost()).toBe(false);
    document.elementFromPoint = under;
  });
});

describe('long channel lists', () => {
  const many = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ id: `c${i}`, serverId: 's1', name: `chan ${i}`, kind: i % 4 === 3 ? 'voice' : 'text', position: i + 1 }));
  const drawn = () => [...document.querySelectorAll<HTMLElement>('[data-testid=channel-sidebar] [data-channel-id]')].map((el) => el.dataset.channelId);

  it('draws the rows in view, follows the scroll to the last voice channel, and keeps rows that stay in view', async () => {
    setNavStore({ activeServerId: 's1', servers: [{ id: 's1', name: 'S' }] as never, channels: many(300) as never });
    render(() => <ChannelSidebar />);
    const box = document.querySelector<HTMLElement>('[data-channel-count]')!;
    expect(box.dataset.channelCount).toBe('300');
    expect(drawn().length).toBeGreaterThan(10);
    expect(drawn().length).toBeLessThan(80);
    expect(drawn()[0]).toBe('c0');
    const first = document.querySelector('[data-channel-id=c0]');

    // A small scroll keeps the first row's node; a scroll to the end draws the voice section's end.
    const scrollTo = (y: number) => {
      Object.defineProperty(box, 'scrollTop', { value: y, configurable: true });
      box.dispatchEvent(new Event('scroll'));
    };
    scrollTo(64);
    expect(document.querySelector('[data-channel-id=c0]')).toBe(first);
    scrollTo(300 * 32 - 700);
    expect(await screen.findByTestId('voice-channel-c299')).toBeTruthy();
    expect(drawn()).not.toContain('c0');
  });

  it('follows the scroll of the list made again after the direct messages were shown', async () => {
    setNavStore({ activeServerId: 's1', servers: [{ id: 's1', name: 'S' }] as never, channels: many(300) as never });
    render(() => <ChannelSidebar />);
    setNavStore('navMode', 'dms');
    expect(document.querySelector('[data-channel-count]')).toBeNull();
    setNavStore('navMode', 'server');
    const box = document.querySelector<HTMLElement>('[data-channel-count]')!;
    Object.defineProperty(box, 'scrollTop', { value: 300 * 32 - 700, configurable: true });
    box.dispatchEvent(new Event('scroll'));
    expect(await screen.findByTestId('voice-channel-c299')).toBeTruthy();
  });

  it('a collapsed category leaves the other one at the top', async () => {
    setNavStore({ activeServerId: 's1', servers: [{ id: 's1', name: 'S' }] as never, channels: many(300) as never });
    render(() => <ChannelSidebar />);
    screen.getByTestId('category-text').click();
    expect(await screen.findByTestId('voice-channel-c3')).toBeTruthy();
    expect(drawn().every((id) => Number(id!.slice(1)) % 4 === 3)).toBe(true);
    expect(screen.getByTestId('category-text').getAttribute('aria-expanded')).toBe('false');
  });
});
