import { For } from 'solid-js';
import { dict, dir, formatMessageTime, setUiScale, setUiStore, toggleLocale, uiStore } from '../stores/ui';
import { Avatar, Button } from '../ui/primitives';

const SERVERS = [
  { id: 's1', name: 'ألعاب', color: '#6d5ef5' },
  { id: 's2', name: 'برمجة', color: '#2f9e8f' },
];
const CHANNELS = ['عام', 'الإعلانات', 'مساعدة'];
const MEMBERS = [
  { name: 'سارة', online: true },
  { name: 'Omar', online: true },
  { name: 'ليلى', online: false },
];
const MESSAGES = [
  { author: 'سارة', content: 'مرحباً بالجميع! 👋', at: '2026-01-01T18:05:00Z' },
  { author: 'Omar', content: 'Hello everyone, ready for the match?', at: '2026-01-01T18:06:00Z' },
  { author: 'ليلى', content: 'جاهزة، نلتقي في الغرفة الصوتية.', at: '2026-01-01T18:07:00Z' },
];

export default function DevPreview() {
  return (
    <div dir={dir()} class="flex h-full flex-col" data-testid="dev-preview">
      <div class="flex items-center gap-2 border-b border-line bg-surface-1 p-2 text-sm">
        <Button size="sm" onclick={toggleLocale}>
          {uiStore.locale === 'ar' ? 'English' : 'العربية'}
        </Button>
        <Button size="sm" onclick={() => setUiStore('density', uiStore.density === 'cozy' ? 'compact' : 'cozy')}>
          {uiStore.density}
        </Button>
        <Button size="sm" onclick={() => setUiStore('perMessageDir', !uiStore.perMessageDir)}>
          dir: {uiStore.perMessageDir ? 'auto' : 'list'}
        </Button>
        <input type="range" min="90" max="125" step="5" value={uiStore.uiScale} onInput={(e) => setUiScale(Number(e.currentTarget.value))} />
        <span dir="ltr">{uiStore.uiScale}%</span>
      </div>
      <div class="flex min-h-0 flex-1">
        <nav class="flex w-[72px] flex-col items-center gap-2 bg-surface-0 py-3">
          <For each={SERVERS}>
            {(s) => (
              <span class="flex h-12 w-12 items-center justify-center rounded-2xl text-white" style={{ 'background-color': s.color }}>
                {s.name[0]}
              </span>
            )}
          </For>
        </nav>
        <aside class="w-60 bg-surface-1 p-2">
          <h3 class="px-2 text-xs text-fg-3">{dict().textChannelsHeader}</h3>
          <For each={CHANNELS}>{(c) => <div class="px-2 py-1 text-fg-2"># {c}</div>}</For>
        </aside>
        <main class="flex-1 bg-surface-3 p-4" classList={{ 'space-y-1': uiStore.density === 'compact', 'space-y-3': uiStore.density === 'cozy' }}>
          <For each={MESSAGES}>
            {(m) => (
              <div class="flex gap-3">
                <Avatar name={m.author} />
                <div>
                  <span class="font-semibold">{m.author}</span> <span class="text-xs text-fg-3">{formatMessageTime(m.at)}</span>
                  <p dir={uiStore.perMessageDir ? 'auto' : undefined}>{m.content}</p>
                </div>
              </div>
            )}
          </For>
        </main>
        <aside class="w-60 bg-surface-1 p-3">
          <h3 class="text-xs text-fg-3">{dict().membersHeader}</h3>
          <For each={MEMBERS}>
            {(m) => (
              <div class="flex items-center gap-2 py-1">
                <Avatar name={m.name} size="sm" status={m.online ? 'online' : 'offline'} />
                {m.name}
              </div>
            )}
          </For>
        </aside>
      </div>
    </div>
  );
}
