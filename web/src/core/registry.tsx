// What features register with the core: session hooks, shell slots, settings tabs, palette
// entries, routes and probes. The core calls these; it never imports a feature.
import { createSignal, For, Show, type Component, type JSX } from 'solid-js';
import type { User } from '@shared/records';

type Cleanup = () => void;

function listIn<T>(list: T[], item: T): Cleanup {
  list.push(item);
  return () => {
    const i = list.indexOf(item);
    if (i >= 0) list.splice(i, 1);
  };
}

async function runAll(list: Array<() => unknown>, what: string): Promise<void> {
  await Promise.all(
    [...list].map(async (fn) => {
      try {
        await fn();
      } catch (e) {
        console.error(`${what} hook failed:`, e);
      }
    }),
  );
}

function runEach<A extends unknown[]>(list: Array<(...a: A) => void>, what: string, ...args: A): void {
  for (const fn of [...list]) {
    try {
      fn(...args);
    } catch (e) {
      console.error(`${what} hook failed:`, e);
    }
  }
}

// ---- session hooks -----------------------------------------------------------

const signedIn: Array<(user: User | null) => unknown> = [];
const beforeEnd: Array<() => unknown> = [];
const ended: Array<() => void> = [];
const profileChanged: Array<(me: User) => void> = [];
const settingsOpened: Array<() => void> = [];

/** After sign-in, registration or a restored session (the socket is connecting): load the feature's lists. */
export function onSignedIn(fn: (user: User | null) => unknown): Cleanup {
  return listIn(signedIn, fn);
}

/** Before the session ends by sign-out or account deletion, and when the service refuses it: leave calls. */
export function beforeSessionEnd(fn: () => unknown): Cleanup {
  return listIn(beforeEnd, fn);
}

/** When the signed-in shell goes (sign-out, account deletion, refused or lost session): drop what was shown. */
export function onSessionEnd(fn: () => void): Cleanup {
  return listIn(ended, fn);
}

/** The own profile changed locally (while editing or after saving): update the views that show it. */
export function onOwnProfileChanged(fn: (me: User) => void): Cleanup {
  return listIn(profileChanged, fn);
}

/** The settings dialog opens. */
export function onSettingsOpened(fn: () => void): Cleanup {
  return listIn(settingsOpened, fn);
}

export const runSignedIn = (user: User | null) =>
  runAll(
    signedIn.map((fn) => () => fn(user)),
    'sign-in',
  );
export const runBeforeSessionEnd = () => runAll(beforeEnd, 'session end');
export const runSessionEnd = () => runEach(ended, 'session end');
export const runOwnProfileChanged = (me: User) => runEach(profileChanged, 'profile', me);
export const runSettingsOpened = () => runEach(settingsOpened, 'settings');

// ---- app start -----------------------------------------------------------------

const starters: Array<() => Cleanup | void> = [];
const linkHandlers: Array<(link: string) => boolean> = [];

/** Runs when the main window's app starts (timers, listeners); what it returns runs when the app stops. */
export function onAppStart(fn: () => Cleanup | void): Cleanup {
  return listIn(starters, fn);
}

export function runAppStart(): Cleanup[] {
  const out: Cleanup[] = [];
  for (const fn of [...starters]) {
    try {
      const stop = fn();
      if (stop) out.push(stop);
    } catch (e) {
      console.error('app start hook failed:', e);
    }
  }
  return out;
}

/** Takes the link the app was launched with; returns true when it handled it. */
export function onLaunchLink(fn: (link: string) => boolean): Cleanup {
  return listIn(linkHandlers, fn);
}

export function runLaunchLink(link: string): boolean {
  return linkHandlers.some((fn) => fn(link));
}

// ---- probes ----------------------------------------------------------------

const callProbes: Array<() => boolean> = [];

/** Tells the core whether a call is up (an update then asks before restarting). */
export function registerCallProbe(fn: () => boolean): Cleanup {
  return listIn(callProbes, fn);
}

export const inCall = (): boolean => callProbes.some((fn) => fn());

// ---- shell slots -------------------------------------------------------------

/**
 * Places in the signed-in shell. In the single slots the first entry (by `order`) whose `when`
 * holds is shown, so a feature can take a place over (a voice stage over the chat). In `overlays`,
 * `titleBar` (beside the update button), `connectionStatus` (after the service status),
 * `chatHeader` (the buttons of an open channel's header) and `chatStatus` (a line under the chat's
 * header) every entry is shown.
 */
export type SlotName = 'rail' | 'sidebar' | 'userPanel' | 'main' | 'members' | 'titleBar' | 'connectionStatus' | 'overlays' | 'chatHeader' | 'chatStatus';

export interface SlotEntry {
  id: string;
  component: Component;
  /** Lower first; 0 unless given. */
  order?: number;
  when?: () => boolean;
}

const MULTI: ReadonlySet<SlotName> = new Set(['overlays', 'titleBar', 'connectionStatus', 'chatHeader', 'chatStatus']);
const [slots, setSlots] = createSignal<Record<string, SlotEntry[]>>({});

function addSorted<T extends { id: string; order?: number }>(list: T[] | undefined, entry: T): T[] {
  return [...(list ?? []).filter((e) => e.id !== entry.id), entry].sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
}

export function registerSlot(slot: SlotName, entry: SlotEntry): Cleanup {
  setSlots((all) => ({ ...all, [slot]: addSorted(all[slot], entry) }));
  return () => setSlots((all) => ({ ...all, [slot]: (all[slot] ?? []).filter((e) => e !== entry) }));
}

export function slotEntries(slot: SlotName): SlotEntry[] {
  return slots()[slot] ?? [];
}

/** Renders a slot of the shell. */
export function Slot(props: { name: SlotName; fallback?: JSX.Element }): JSX.Element {
  const chosen = () => slotEntries(props.name).find((e) => !e.when || e.when());
  return (
    <Show
      when={MULTI.has(props.name)}
      fallback={
        <Show when={chosen()} keyed fallback={props.fallback}>
          {(e) => <e.component />}
        </Show>
      }
    >
      <For each={slotEntries(props.name)}>{(e) => <Show when={!e.when || e.when()}>{<e.component />}</Show>}</For>
    </Show>
  );
}

/** Whether a single slot shows anything (the shell leaves out an empty column). */
export const slotFilled = (slot: SlotName): boolean => slotEntries(slot).some((e) => !e.when || e.when());

// ---- settings tabs -------------------------------------------------------------

export interface SettingsTab {
  id: string;
  label: string;
  heading: string;
  component: Component;
  /** Place among the tabs, lower first. */
  order: number;
}

const [tabs, setTabs] = createSignal<SettingsTab[]>([]);

export function registerSettingsTab(tab: SettingsTab): Cleanup {
  setTabs((all) => addSorted(all, tab));
  return () => setTabs((all) => all.filter((t) => t !== tab));
}

export const settingsTabs = (): SettingsTab[] => tabs();

// ---- command palette -----------------------------------------------------------

export interface PaletteItem {
  id: string;
  type: 'channel' | 'dm' | 'action';
  title: string;
  subtitle?: string;
  icon?: 'text' | 'voice' | 'dm' | 'settings' | 'invite' | 'mic' | 'lang';
  run: () => void;
}

export type PaletteSource = (query: string) => PaletteItem[];

/** Sources of palette entries, asked in `order` (lower first) with the trimmed, lower-case query. */
const paletteSources: Array<{ order: number; source: PaletteSource }> = [];

export function registerPaletteSource(order: number, source: PaletteSource): Cleanup {
  const entry = { order, source };
  paletteSources.push(entry);
  paletteSources.sort((a, b) => a.order - b.order);
  return () => {
    const i = paletteSources.indexOf(entry);
    if (i >= 0) paletteSources.splice(i, 1);
  };
}

export const paletteItems = (query: string): PaletteItem[] => {
  const q = query.trim().toLowerCase();
  return paletteSources.flatMap((s) => s.source(q));
};

// ---- routes --------------------------------------------------------------------

const routes = new Map<string, Component>();

/** A page of its own at `#/<name>` (and `/<name>`), shown instead of the app. */
export function registerRoute(name: string, component: Component): Cleanup {
  routes.set(name, component);
  return () => {
    if (routes.get(name) === component) routes.delete(name);
  };
}

export function routeFor(route: string): Component | undefined {
  const m = /^#?\/([^?#]*)$/.exec(route);
  return m ? routes.get(m[1]) : undefined;
}
