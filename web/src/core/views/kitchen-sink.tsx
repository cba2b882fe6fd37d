import { createSignal, For } from 'solid-js';
import { toggleLocale, uiStore } from '../stores/ui';
import { Avatar, AVATAR_SIZES, Badge, Button, IconButton, Input, Modal, UserHandle, type AvatarSize } from '../ui/primitives';

const VARIANTS = ['primary', 'secondary', 'ghost', 'danger', 'success', 'outline'] as const;
const SIZES = ['sm', 'md', 'lg', 'icon'] as const;
const BADGES = ['brand', 'success', 'danger', 'warning', 'muted'];
const STATUSES = ['online', 'idle', 'dnd', 'offline', 'invisible'] as const;
const SURFACES = ['bg-surface-0', 'bg-surface-1', 'bg-surface-2', 'bg-surface-3', 'bg-surface-4'];

export default function KitchenSink() {
  const [open, setOpen] = createSignal(false);
  const [value, setValue] = createSignal('');
  return (
    <div dir={uiStore.locale === 'ar' ? 'rtl' : 'ltr'} class="h-full overflow-y-auto bg-surface-0 p-8" data-testid="kitchen-sink">
      <div class="mb-6 flex gap-2">
        <Button variant="primary" onclick={() => (location.hash = '')}>
          العودة للتطبيق
        </Button>
        <Button onclick={toggleLocale}>{uiStore.locale === 'ar' ? 'English' : 'العربية'}</Button>
      </div>
      <section class="mb-8 flex gap-2">
        <For each={SURFACES}>{(s) => <div class={`h-16 w-24 rounded-lg border border-line ${s}`} title={s} />}</For>
      </section>
      <section class="mb-8 flex flex-wrap gap-2">
        <For each={VARIANTS}>
          {(v) => (
            <For each={SIZES}>
              {(s) => (
                <Button variant={v} size={s}>
                  {s === 'icon' ? '★' : v}
                </Button>
              )}
            </For>
          )}
        </For>
        <Button loading>loading</Button>
        <Button disabled>disabled</Button>
      </section>
      <section class="mb-8 flex gap-2">
        <IconButton title="عادي">★</IconButton>
        <IconButton title="نشط" active>
          ★
        </IconButton>
        <IconButton title="خطر" danger>
          ★
        </IconButton>
        <IconButton title="نجاح" success>
          ★
        </IconButton>
        <IconButton title="معطل" disabled>
          ★
        </IconButton>
      </section>
      <section class="mb-8 flex items-end gap-3">
        <For each={Object.keys(AVATAR_SIZES) as AvatarSize[]}>{(s) => <Avatar name="قورفل" size={s} />}</For>
        <For each={STATUSES}>{(st) => <Avatar name="Sara" status={st} />}</For>
        <Avatar name="Omar" speaking />
        <Avatar src="#10B981" name="Lina" />
      </section>
      <section class="mb-8 flex gap-2">
        <For each={BADGES}>{(b) => <Badge variant={b}>{b}</Badge>}</For>
        <Badge pulse>pulse</Badge>
      </section>
      <section class="mb-8 grid max-w-md gap-3">
        <Input id="ks-1" label="حقل" value={value()} onInput={setValue} placeholder="اكتب..." />
        <Input id="ks-2" label="خطأ" error="نص الخطأ" />
        <Input id="ks-3" label="معطل" disabled value="—" mono />
      </section>
      <section class="mb-8 flex gap-4">
        <UserHandle name="@sara" />
        <UserHandle handle="omar" />
      </section>
      <Button onclick={() => setOpen(true)}>Modal</Button>
      <Modal open={open()} onclose={() => setOpen(false)} title="نافذة" description="وصف">
        محتوى
      </Modal>
    </div>
  );
}
