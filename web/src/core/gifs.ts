// The GIF library: animated files that ship with the app (drawn and encoded at build time by
// tools/gif-library.mjs), so the page loads them from its own origin and never from another host.

export interface GifEntry {
  id: string;
  title: string;
  /** The file's name under the app's gifs/ folder. */
  file: string;
}

export interface GifCategory {
  id: 'gaming' | 'anime' | 'aesthetic' | 'cats';
  label: string;
  entries: GifEntry[];
}

export const GIF_CATEGORIES: GifCategory[] = [
  {
    id: 'gaming',
    label: '🎮 ألعاب',
    entries: [
      { id: 'g1', title: 'Cyberpunk City', file: 'cyberpunk-city.gif' },
      { id: 'g2', title: 'Pixel Arcade Game', file: 'pixel-arcade.gif' },
      { id: 'g3', title: 'Synthwave Grid', file: 'synthwave-grid.gif' },
      { id: 'g4', title: 'Retro 8-Bit Quest', file: 'retro-quest.gif' },
      { id: 'g5', title: 'Neon Controller', file: 'neon-controller.gif' },
      { id: 'g6', title: 'Cyber Tunnel', file: 'cyber-tunnel.gif' },
    ],
  },
  {
    id: 'anime',
    label: '🌸 أنمي',
    entries: [
      { id: 'a1', title: 'Lofi Study Girl', file: 'lofi-study.gif' },
      { id: 'a2', title: 'Anime Sunset Drive', file: 'sunset-drive.gif' },
      { id: 'a3', title: 'Pixel Anime Rain', file: 'pixel-rain.gif' },
      { id: 'a4', title: 'Power Aura Blast', file: 'aura-blast.gif' },
      { id: 'a5', title: 'Tokyo Night View', file: 'tokyo-night.gif' },
      { id: 'a6', title: 'Anime Chill Coffee', file: 'chill-coffee.gif' },
    ],
  },
  {
    id: 'aesthetic',
    label: '🌌 فضاء ونيون',
    entries: [
      { id: 's1', title: 'Purple Galaxy', file: 'purple-galaxy.gif' },
      { id: 's2', title: 'Aurora Sky', file: 'aurora-sky.gif' },
      { id: 's3', title: 'Warp Speed', file: 'cyber-tunnel.gif' },
      { id: 's4', title: 'Neon Horizon', file: 'neon-horizon.gif' },
      { id: 's5', title: 'Dreamy Clouds', file: 'dreamy-clouds.gif' },
      { id: 's6', title: 'Cyber Sunset', file: 'cyber-sunset.gif' },
    ],
  },
  {
    id: 'cats',
    label: '🐱 ميمز وقطط',
    entries: [
      { id: 'c1', title: 'Bongo Cat Vibing', file: 'bongo-cat.gif' },
      { id: 'c2', title: 'Pop Cat', file: 'pop-cat.gif' },
      { id: 'c3', title: 'Sleeping Pixel Cat', file: 'sleeping-cat.gif' },
      { id: 'c4', title: 'Party Parrot', file: 'party-parrot.gif' },
      { id: 'c5', title: 'Cool Glasses Cat', file: 'cool-cat.gif' },
      { id: 'c6', title: 'Gaming Keyboard Cat', file: 'keyboard-cat.gif' },
    ],
  },
];

const FILE = /^[a-z0-9-]+\.gif$/;

/** Where the library's files are: the app's own gifs/ folder, as an absolute address. */
export function gifBase(): string {
  return new URL('gifs/', document.baseURI).href;
}

export function gifUrl(entry: Pick<GifEntry, 'file'>): string {
  return gifBase() + entry.file;
}

/** Whether a link names one of the library's own files (so it loads from the app, not another host). */
export function isLibraryGif(link: unknown): link is string {
  if (typeof link !== 'string') return false;
  const base = gifBase();
  if (!link.startsWith(base)) return false;
  const file = link.slice(base.length);
  return FILE.test(file) && GIF_CATEGORIES.some((c) => c.entries.some((e) => e.file === file));
}

/**
 * A library GIF as an embedded picture, for values other users' apps and the service keep (the
 * avatar): the app's own address means nothing outside this app. Other links come back as given.
 */
export async function portableGif(link: string): Promise<string> {
  if (!isLibraryGif(link)) return link;
  const blob = await (await fetch(link)).blob();
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result).replace(/^data:[^;,]*/, 'data:image/gif'));
    r.onerror = () => reject(r.error ?? new Error('read failed'));
    r.readAsDataURL(blob);
  });
}
