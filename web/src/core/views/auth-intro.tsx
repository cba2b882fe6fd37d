import { For } from 'solid-js';

const POINTS: Array<[string, string]> = [
  ['أداء استثنائي وخفيف', 'استهلاك اقتصادي للذاكرة والمعالج'],
  ['بث شاشة ومشاركة فورية', 'بث عالي الدقة وسلس للألعاب والتطبيقات'],
  ['أمان وخصوصية تامة', 'اتصال مشفر ومباشر مع الغرف'],
];

/** The sign-in screen's side that says what the app is (wide windows only); it moves the window. */
export function AuthIntro() {
  return (
    <section
      data-qorvel-drag-region
      class="hidden w-5/12 flex-col justify-between gap-6 overflow-y-auto bg-gradient-to-br from-accent/30 to-surface-1 p-10 md:flex"
    >
      <div class="flex flex-col gap-4">
        <span class="w-fit rounded-full bg-accent/20 px-3 py-1 text-xs text-accent-soft">منصة المحادثة والتواصل</span>
        <h1 class="text-3xl font-bold">قُورْفِل — Qorvel</h1>
        <p class="text-fg-2">تواصل صوتي ومرئي فائق السرعة وخفيف على موارد جهازك، بدقة عالية وتقنيات حديثة.</p>
        <ul class="mt-4 flex flex-col gap-4">
          <For each={POINTS}>
            {([title, sub]) => (
              <li class="flex flex-col">
                <span class="font-semibold">{title}</span>
                <span class="text-sm text-fg-3">{sub}</span>
              </li>
            )}
          </For>
        </ul>
      </div>
      <p class="text-xs text-fg-3">قورفل — مصمم للمجتمعات العربية</p>
    </section>
  );
}
