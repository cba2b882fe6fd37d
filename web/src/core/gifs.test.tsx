import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { GIF_CATEGORIES, gifBase, gifUrl, isLibraryGif, portableGif } from './gifs';
import { MediaPicker, BANNER_APPLIED_MS } from './views/media-picker';
import { Avatar } from './ui/primitives';
import { resetUserStore, setUserStore, userStore } from './stores/user';
import { bannerStyle } from './ui/safe';
import { makeGifs } from '../../tools/gif-library.mjs';

const files = () => new Set(GIF_CATEGORIES.flatMap((c) => c.entries.map((e) => e.file)));

beforeEach(() => {
  localStorage.clear();
  resetUserStore();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('the GIF library', () => {
  it('has four categories of six entries, ids by letter, 23 files with g6 and s3 sharing one', () => {
    expect(GIF_CATEGORIES.map((c) => [c.id, c.label])).toEqual([
      ['gaming', '🎮 ألعاب'],
      ['anime', '🌸 أنمي'],
      ['aesthetic', '🌌 فضاء ونيون'],
      ['cats', '🐱 ميمز وقطط'],
    ]);
    for (const [c, letter] of GIF_CATEGORIES.map((c, i) => [c, 'gasc'[i]] as const)) {
      expect(c.entries.map((e) => e.id)).toEqual([1, 2, 3, 4, 5, 6].map((n) => `${letter}${n}`));
    }
    expect(files().size).toBe(23);
    const byId = new Map(GIF_CATEGORIES.flatMap((c) => c.entries.map((e) => [e.id, e.file])));
    expect(byId.get('g6')).toBe(byId.get('s3'));
  });

  it('every file is drawn by the build, as a looping animated GIF of its own', () => {
    const made = makeGifs();
    expect(new Set(made.keys())).toEqual(files());
    const seen = new Set<string>();
    for (const [name, bytes] of made) {
      expect(bytes.subarray(0, 6).toString('latin1'), name).toBe('GIF89a');
      expect(bytes.includes(Buffer.from('NETSCAPE2.0')), name).toBe(true);
      // Several frames: a graphic control block (delay) per frame.
      expect(bytes.toString('latin1').split('\x21\xf9\x04').length - 1, name).toBeGreaterThan(4);
      expect(bytes.length, name).toBeLessThan(40_000);
      seen.add(bytes.toString('base64'));
    }
    expect(seen.size).toBe(23);
  });

  it.each([
    ['the own file', () => gifUrl({ file: 'pop-cat.gif' }), true],
    ['another host with the same path', () => 'https://gifs.test/gifs/pop-cat.gif', false],
    ['a file not in the library', () => `${gifBase()}other.gif`, false],
    ['a path that climbs out', () => `${gifBase()}../pop-cat.gif`, false],
    ['a query after the name', () => `${gifBase()}pop-cat.gif?x=1`, false],
    ['a script address', () => 'javascript:alert(1)', false],
    ['not a text', () => 42, false],
  ])('isLibraryGif: %s → %s', (_, value, expected) => {
    expect(isLibraryGif(value())).toBe(expected);
  });

  it('library files count as pictures for avatars and banners; other non-https links still do not', () => {
    const own = gifUrl({ file: 'cool-cat.gif' });
    const avatar = (src: string) =>
      render(() => <Avatar src={src} name="Q" />)
        .container.querySelector('img')
        ?.getAttribute('src');
    expect(avatar(own)).toBe(own);
    expect(bannerStyle(own, 'none')['background-image']).toBe(`url("${own}")`);
    expect(avatar('ftp://x/cool-cat.gif')).toBeUndefined();
    expect(bannerStyle('javascript:alert(1)', 'none')['background-image']).toBe('none');
  });

  it('portableGif embeds a library file as a data picture and leaves other links alone', async () => {
    const fetchMock = vi
      .spyOn(globalThis, 'fetch')
      .mockResolvedValue({ blob: async () => new Blob(['GIF89a'], { type: 'application/octet-stream' }) } as Response);
    const data = await portableGif(gifUrl({ file: 'pop-cat.gif' }));
    expect(data).toBe(`data:image/gif;base64,${Buffer.from('GIF89a').toString('base64')}`);
    expect(await portableGif('https://gifs.test/a.gif')).toBe('https://gifs.test/a.gif');
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});

describe('MediaPicker', () => {
  it('opens on gaming, switches category by tab, and shows only the app’s own files', () => {
    render(() => <MediaPicker onSelect={() => {}} />);
    const titles = () => screen.getAllByTestId('gif-entry').map((e) => e.querySelector('img')!.alt);
    expect(titles()).toEqual(GIF_CATEGORIES[0].entries.map((e) => e.title));
    expect(screen.getByTestId('gif-tab-gaming').getAttribute('aria-selected')).toBe('true');
    fireEvent.click(screen.getByTestId('gif-tab-cats'));
    expect(titles()).toEqual(['Bongo Cat Vibing', 'Pop Cat', 'Sleeping Pixel Cat', 'Party Parrot', 'Cool Glasses Cat', 'Gaming Keyboard Cat']);
    for (const c of GIF_CATEGORIES) {
      fireEvent.click(screen.getByTestId(`gif-tab-${c.id}`));
      for (const img of screen.getAllByTestId('gif-entry').map((e) => e.querySelector('img')!)) {
        expect(img.getAttribute('loading')).toBe('lazy');
        expect(isLibraryGif(img.src)).toBe(true);
      }
    }
  });

  it('"صورة" hands the entry’s link to onSelect', () => {
    const onSelect = vi.fn();
    render(() => <MediaPicker onSelect={onSelect} />);
    fireEvent.click(screen.getByTestId('gif-tab-anime'));
    fireEvent.click(screen.getAllByTestId('gif-pick')[4]);
    expect(onSelect).toHaveBeenCalledWith(gifUrl({ file: 'tokyo-night.gif' }));
  });

  it('"بانر" applies the entry as the own banner, stores it, and closes after a second', () => {
    vi.useFakeTimers();
    setUserStore('currentUser', { id: 'u1', username: 'sara' } as never);
    const onClose = vi.fn();
    render(() => <MediaPicker onSelect={() => {}} onClose={onClose} />);
    fireEvent.click(screen.getAllByTestId('gif-banner')[0]);
    const link = gifUrl({ file: 'cyberpunk-city.gif' });
    expect(userStore.editBannerGradient).toBe(link);
    expect(userStore.currentUser?.bannerColor).toBe(link);
    expect(screen.getByText('تم تطبيق الـ GIF كبانر بنجاح!')).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    vi.advanceTimersByTime(BANNER_APPLIED_MS);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
