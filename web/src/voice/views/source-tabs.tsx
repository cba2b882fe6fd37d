import RefreshCw from 'lucide-solid/icons/refresh-cw';
import { IconButton } from '../../core/ui/primitives';

/** The picker's two lists, screens and windows, with their counts, and the button that lists them anew. */
export function SourceTabs(props: {
  tab: 'screen' | 'window';
  screens: number;
  windows: number;
  loading: boolean;
  onTab: (tab: 'screen' | 'window') => void;
  onRefresh: () => void;
}) {
  return (
    <div class="flex items-center gap-2">
      <button
        type="button"
        class="rounded-md px-3 py-1 text-sm"
        classList={{ 'bg-accent text-white': props.tab === 'screen', 'bg-surface-3': props.tab !== 'screen' }}
        onClick={() => props.onTab('screen')}
      >
        {`الشاشات (${props.screens})`}
      </button>
      <button
        type="button"
        class="rounded-md px-3 py-1 text-sm"
        classList={{ 'bg-accent text-white': props.tab === 'window', 'bg-surface-3': props.tab !== 'window' }}
        onClick={() => props.onTab('window')}
      >
        {`النوافذ والتطبيقات (${props.windows})`}
      </button>
      <span class="flex-1" />
      <IconButton title="تحديث المصادر" disabled={props.loading} onclick={() => props.onRefresh()}>
        <RefreshCw size={16} class={props.loading ? 'animate-spin' : ''} />
      </IconButton>
    </div>
  );
}
