import Film from 'lucide-solid/icons/film';
import { TEXT_MEMBER_FALLBACK } from '../cinema';
import { voiceStore } from '../voice';

/** The panel's head: who shows the video, and the end of the showing for everyone. */
export function CinemaHeader(props: { onEnd: () => void }) {
  return (
    <header class="flex flex-wrap items-center gap-2 border-b border-line px-3 py-2 text-sm">
      <Film size={16} class="text-accent" />
      <span class="font-semibold">سينما القورفل (Watch Together)</span>
      <span class="rounded bg-surface-3 px-2 py-0.5 text-xs" data-testid="cinema-host">
        المضيف: <bdi>{voiceStore.cinemaHostName || TEXT_MEMBER_FALLBACK}</bdi>
      </span>
      <span class="rounded bg-ok/20 px-2 py-0.5 text-xs text-ok">عرض مباشر متزامن لجميع المتواجدين</span>
      <span class="flex-1" />
      <button
        type="button"
        title="إنهاء العرض للجميع"
        class="rounded-md bg-danger px-3 py-1 text-xs font-medium text-white hover:bg-danger-hover"
        data-testid="cinema-end"
        onClick={() => props.onEnd()}
      >
        إنهاء العرض للجميع
      </button>
    </header>
  );
}
