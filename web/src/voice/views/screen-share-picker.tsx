// The Go Live dialog: the shell's screens and windows to choose from, what the share will send,
// its quality, and the start.
import { createEffect, createSignal, on } from 'solid-js';
import { invoke, isDesktopHost } from '../../core/native';
import { Button, Modal } from '../../core/ui/primitives';
import { canCaptureSystemAudio } from '../room';
import { startScreenSharing } from '../share';
import { setVoiceStore, voiceStore } from '../voice';
import type { DesktopSource } from './common';
import { ShareQuality } from './share-quality';
import { ShareScopeNote } from './share-scope-note';
import { SourceGrid } from './source-grid';
import { SourceTabs } from './source-tabs';

export function ScreenSharePicker() {
  const [tab, setTab] = createSignal<'screen' | 'window'>('screen');
  const [sources, setSources] = createSignal<DesktopSource[]>([]);
  const [chosen, setChosen] = createSignal<string | null>(null);
  const [loading, setLoading] = createSignal(false);
  const screens = () => sources().filter((s) => s.kind === 'screen');
  const windows = () => sources().filter((s) => s.kind === 'window');
  const shown = () => (tab() === 'screen' ? screens() : windows());
  const chosenSource = () => sources().find((s) => s.id === chosen());
  const load = async () => {
    setLoading(true);
    try {
      const list = isDesktopHost() ? await invoke<DesktopSource[]>('get_desktop_sources') : [];
      const clean = Array.isArray(list) ? list.filter((s) => s && typeof s.id === 'string') : [];
      setSources(clean);
      // A chosen window that has gone since the last opening is no choice.
      if (!clean.some((s) => s.id === chosen())) setChosen(null);
      if (!chosen() && clean.length > 0) setChosen((clean.find((s) => s.kind === tab()) ?? clean[0]).id);
    } catch (err) {
      console.error('Failed to load desktop sources:', err);
    } finally {
      setLoading(false);
    }
  };
  createEffect(
    on(
      () => voiceStore.showScreenShareModal,
      (open) => open && void load(),
    ),
  );
  const switchTab = (next: 'screen' | 'window') => {
    setTab(next);
    const list = next === 'screen' ? screens() : windows();
    if (list.length > 0 && !list.some((s) => s.id === chosen())) setChosen(list[0].id);
  };
  const close = () => setVoiceStore('showScreenShareModal', false);
  const goLive = () => {
    // Only a source that is still listed; none means the engine's own capture.
    setVoiceStore('selectedSourceId', chosenSource()?.id ?? null);
    close();
    void startScreenSharing();
  };
  const audio = canCaptureSystemAudio();
  return (
    <Modal
      open={voiceStore.showScreenShareModal}
      onclose={close}
      title="بث شاشتك — Go Live"
      description="شارك ألعابك أو شاشتك بدقة عالية مع أعضاء القورفل"
      maxWidth="xl"
      data-testid="screen-share-picker"
    >
      <div class="flex flex-col gap-4 p-5">
        <ShareScopeNote source={chosenSource()} />
        <SourceTabs tab={tab()} screens={screens().length} windows={windows().length} loading={loading()} onTab={switchTab} onRefresh={() => void load()} />
        <SourceGrid waiting={loading() && sources().length === 0} shown={shown()} chosen={chosen()} onChoose={setChosen} />
        <ShareQuality audio={audio} windowTab={tab() === 'window'} />
        <div class="flex justify-end gap-2">
          <Button onclick={close}>إلغاء</Button>
          <Button variant="primary" data-testid="go-live" onclick={goLive}>
            بدء البث (Go Live)
          </Button>
        </div>
      </div>
    </Modal>
  );
}
