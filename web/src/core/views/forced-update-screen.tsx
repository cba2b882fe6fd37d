import { onCleanup, onMount, Show } from 'solid-js';
import { installUpdate, isManualDownloadLink, openManualDownload, updateStore } from '../update';
import { invoke, isDesktopHost } from '../native';
import { Spinner } from '../ui/primitives';
import { trapFocus } from '../ui/focus';
import { dir } from '../stores/ui';

async function closeApp(): Promise<void> {
  try {
    if (!isDesktopHost()) throw new Error('no host');
    await invoke('window_close');
  } catch {
    window.close();
  }
}

export default function ForcedUpdateScreen() {
  const release = () => updateStore.availableUpdate;
  let screen: HTMLDivElement | undefined;
  // Nothing behind the screen can be reached while it stands.
  onMount(() => {
    if (screen) onCleanup(trapFocus(screen));
  });
  return (
    // The backdrop moves the frameless window; the card does not.
    <div
      ref={screen}
      dir={dir()}
      role="alertdialog"
      aria-modal="true"
      aria-labelledby="forced-update-title"
      data-qorvel-drag-region
      class="window-layer z-[100] flex items-center justify-center bg-black/80 p-6"
      data-testid="forced-update"
    >
      <div data-qorvel-no-drag class="flex w-full max-w-lg flex-col gap-5 rounded-xl bg-surface-2 p-8 shadow-modal">
        <h1 id="forced-update-title" class="text-xl font-bold text-danger">
          تحديث إجباري مطلوب • تم إيقاف هذا الإصدار
        </h1>
        <p class="text-fg-2">
          لأسباب أمنية ولتحسين الاستهلاك واستقرار الخوادم، تم إيقاف كافة الإصدارات السابقة بالكامل. لا يمكن استخدام التطبيق حتى يتم التحديث لأحدث نسخة.
        </p>
        <div class="flex items-center justify-center gap-4 rounded-lg bg-surface-1 p-4">
          <div class="flex flex-col items-center">
            <span class="text-xs text-fg-3">نسختك الحالية</span>
            <span class="font-mono" dir="ltr" data-testid="forced-update-current">
              v{updateStore.currentVersion}
            </span>
          </div>
          <span class="text-fg-3" aria-hidden="true">
            {dir() === 'rtl' ? '←' : '→'}
          </span>
          <div class="flex flex-col items-center">
            <span class="text-xs text-fg-3">الإصدار المطلوب</span>
            <span class="font-mono text-ok" dir="ltr" data-testid="forced-update-required">
              v{release()?.version || updateStore.currentVersion}
            </span>
          </div>
        </div>
        <Show when={updateStore.installError}>
          <div role="alert" data-testid="forced-update-error" class="rounded-md border border-danger/40 bg-danger/15 px-3 py-2 text-sm text-danger">
            {updateStore.installError}
          </div>
        </Show>
        <button
          type="button"
          data-testid="forced-update-install"
          disabled={updateStore.isUpdating}
          onClick={() => void installUpdate()}
          class="flex h-11 items-center justify-center gap-2 rounded-md bg-accent font-semibold text-white hover:bg-accent-hover disabled:opacity-60"
        >
          <Show when={updateStore.isUpdating} fallback="تحديث وتثبيت النسخة الأحدث الآن">
            <Spinner /> جارٍ تنزيل وتثبيت التحديث...
          </Show>
        </button>
        <Show when={isManualDownloadLink(release()?.downloadUrl)}>
          <button
            type="button"
            data-testid="forced-update-download"
            onClick={openManualDownload}
            class="h-10 rounded-md border border-line-strong text-fg hover:bg-surface-3"
          >
            تنزيل التحديث يدوياً عبر المتصفح
          </button>
        </Show>
        <button type="button" data-testid="forced-update-exit" onClick={() => void closeApp()} class="h-10 rounded-md text-fg-3 hover:text-fg">
          إغلاق التطبيق والخروج
        </button>
      </div>
    </div>
  );
}
