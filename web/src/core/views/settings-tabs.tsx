// The core's settings tabs, loaded when the settings first open.
import { createSignal, For, Show } from 'solid-js';
import { setUiScale, setUiStore, toggleLocale, uiStore } from '../stores/ui';
import { AVATAR_COLORS, BANNER_GRADIENTS, setShareActivity, setUserStore, userStore } from '../stores/user';
import { notificationStore, notify, setNotificationSound, setNotificationsEnabled } from '../stores/notifications';
import { applyOwnProfileLocally, deleteOwnAccount, pickAvatarFile, signOut } from '../auth';
import { updateStore } from '../update';
import { Avatar, Button, Spinner, Switch, SwatchGroup } from '../ui/primitives';
import { StatusDot } from './title-bar';
import { MediaPicker } from './media-picker';
import { isLibraryGif, portableGif } from '../gifs';
import { closeUserSettings, field, Row } from './settings-parts';

function setAvatar(value: string): void {
  setUserStore('editAvatarValue', value);
  applyOwnProfileLocally({ avatarColor: value });
}

export function ProfileTab() {
  const [picker, setPicker] = createSignal(false);
  return (
    <div class="flex flex-col gap-5">
      <label class="flex flex-col gap-1 text-sm text-fg-2">
        الاسم المستعار (Display Name)
        <input
          class={field}
          data-testid="settings-display-name"
          value={userStore.editDisplayName}
          onInput={(e) => {
            const v = e.currentTarget.value;
            setUserStore('editDisplayName', v);
            if (v.trim()) applyOwnProfileLocally({ displayName: v.trim() });
          }}
        />
      </label>
      <label class="flex flex-col gap-1 text-sm text-fg-2">
        الحالة المخصصة (Custom Status)
        <input
          class={field}
          placeholder="ما الذي يشغل بالك؟"
          value={userStore.editCustomStatus}
          onInput={(e) => {
            setUserStore('editCustomStatus', e.currentTarget.value);
            applyOwnProfileLocally({ customStatus: e.currentTarget.value });
          }}
        />
      </label>
      <label class="flex flex-col gap-1 text-sm text-fg-2">
        نبذة عنك (About Me)
        <textarea
          rows={3}
          class={field}
          placeholder="اكتب نبذة قصيرة عنك..."
          value={userStore.editBioStatus}
          onInput={(e) => {
            setUserStore('editBioStatus', e.currentTarget.value);
            applyOwnProfileLocally({ bio: e.currentTarget.value });
          }}
        />
      </label>
      <div class="flex flex-col gap-2 text-sm text-fg-2">
        <span>صورة الحساب (Avatar)</span>
        <div class="flex flex-wrap items-center gap-3">
          <Avatar src={userStore.editAvatarValue} name={userStore.currentUser?.displayName} size="lg" />
          <label class="cursor-pointer rounded-md bg-surface-3 px-3 py-1.5 text-fg hover:bg-surface-4">
            رفع صورة
            <input
              type="file"
              accept="image/*"
              class="hidden"
              onChange={async (e) => {
                await pickAvatarFile(e);
                applyOwnProfileLocally({ avatarColor: userStore.editAvatarValue });
              }}
            />
          </label>
          <Button size="sm" title="اختر GIF" data-testid="settings-pick-gif" onclick={() => setPicker(true)}>
            اختر GIF
          </Button>
          <Show when={picker()}>
            <MediaPicker
              onClose={() => setPicker(false)}
              onSelect={(link) => {
                setPicker(false);
                if (isLibraryGif(link)) portableGif(link).then(setAvatar, () => setAvatar(link));
                else setAvatar(link);
              }}
            />
          </Show>
          <SwatchGroup
            label="لون الأفاتار"
            data-testid="settings-avatar-colors"
            options={AVATAR_COLORS}
            value={userStore.editAvatarValue}
            onChange={setAvatar}
            optionLabel={(color) => `لون ${color}`}
            swatchStyle={(color) => ({ 'background-color': color })}
          />
        </div>
      </div>
      <div class="flex flex-col gap-2 text-sm text-fg-2">
        <span>بانر الملف الشخصي (Banner)</span>
        <SwatchGroup
          label="بانر الملف الشخصي (Banner)"
          data-testid="settings-banners"
          options={BANNER_GRADIENTS}
          value={userStore.editBannerGradient}
          onChange={(g) => {
            setUserStore('editBannerGradient', g);
            applyOwnProfileLocally({ bannerColor: g });
          }}
          optionLabel={() => 'بانر'}
          swatchClass="h-10 w-20 rounded-md"
          swatchStyle={(g) => ({ background: g })}
        />
      </div>
      <Row title="مشاركة نشاط الألعاب (Game Activity)" sub="عرض اللعبة التي تلعبها حالياً في ملفك الشخصي">
        <Switch checked={userStore.shareActivity} onChange={setShareActivity} label="مشاركة نشاط الألعاب" />
      </Row>
    </div>
  );
}

export function SecurityTab() {
  return (
    <div class="flex flex-col gap-4">
      <Row title="اسم المستخدم">
        <span dir="ltr" class="font-mono">
          @{userStore.currentUser?.username}
        </span>
      </Row>
      <Row title="البريد الإلكتروني">
        <span dir="ltr">{userStore.currentUser?.email || 'غير مسجل'}</span>
      </Row>
      <h4 class="mt-2 font-semibold text-danger">منطقة الخطر</h4>
      <Row title="تسجيل الخروج من الحساب" sub="إنهاء الجلسة الحالية على هذا الجهاز">
        <Button
          variant="outline"
          data-testid="settings-signout"
          onclick={() => {
            closeUserSettings();
            void signOut();
          }}
        >
          تسجيل الخروج
        </Button>
      </Row>
      <Row title="حذف الحساب نهائياً" sub="إلغاء تنشيط وحذف جميع بياناتك">
        <Button variant="danger" data-testid="settings-delete" onclick={() => void deleteOwnAccount()}>
          حذف الحساب
        </Button>
      </Row>
    </div>
  );
}

export function AppearanceTab() {
  return (
    <div class="flex flex-col gap-4">
      <div class="rounded-lg bg-surface-1 p-4">
        <div class="font-medium">كثافة واجهة الرسائل (Display Density)</div>
        <div class="mb-3 text-sm text-fg-3">التحكم في تباعد الأسطر وحجم العناصر في المحادثات</div>
        <div class="grid grid-cols-2 gap-2">
          <For
            each={[
              { id: 'cozy' as const, title: 'مريح (Cozy)', sub: 'عرض مريح مع مسافات واضحة' },
              { id: 'compact' as const, title: 'مدمج (Compact)', sub: 'كثافة عالية لرسائل متقاربة' },
            ]}
          >
            {(c) => (
              <button
                type="button"
                aria-pressed={uiStore.density === c.id}
                onClick={() => setUiStore('density', c.id)}
                class={`rounded-md border p-3 text-start ${uiStore.density === c.id ? 'border-accent bg-accent/10' : 'border-line-strong'}`}
              >
                <div class="font-medium">
                  {c.title} {uiStore.density === c.id ? '✓' : ''}
                </div>
                <div class="text-xs text-fg-3">{c.sub}</div>
              </button>
            )}
          </For>
        </div>
      </div>
      <div class="rounded-lg bg-surface-1 p-4">
        <div class="flex justify-between">
          <div>
            <div class="font-medium">مقياس التكبير (UI Scale)</div>
            <div class="text-sm text-fg-3">ضبط حجم خطوط وعناصر الواجهة (90% - 125%)</div>
          </div>
          <span class="font-mono" dir="ltr">
            {uiStore.uiScale}%
          </span>
        </div>
        <div class="mt-3 flex items-center gap-3 text-xs text-fg-3" dir="ltr">
          <span>90%</span>
          <input
            type="range"
            min="90"
            max="125"
            step="5"
            class="flex-1 accent-accent"
            value={uiStore.uiScale}
            onInput={(e) => setUiScale(Number(e.currentTarget.value))}
          />
          <span>125%</span>
        </div>
      </div>
      <Row title="اتجاه الرسائل الفردي (Per-message direction)" sub="تطبيق اتجاه النص تلقائياً بحسب لغة كل رسالة بدلاً من محاذاة بداية القائمة">
        <Switch checked={uiStore.perMessageDir} onChange={(v) => setUiStore('perMessageDir', v)} label="اتجاه الرسائل الفردي" />
      </Row>
      <Row title="الأرقام المشرقية في التوقيت (١، ٢، ٣)" sub="استخدام الأرقام المشرقية في توقيت الرسائل عند تفعيل الواجهة العربية">
        <Switch checked={uiStore.useArabicIndicDigits} onChange={(v) => setUiStore('useArabicIndicDigits', v)} label="الأرقام المشرقية" />
      </Row>
    </div>
  );
}

export function NotificationsTab() {
  return (
    <div class="flex flex-col gap-4">
      <Row title="إشعارات سطح المكتب (Desktop Notifications)" sub="تلقي تنبيهات عند استلام رسائل أو إشارات جديدة">
        <Switch checked={notificationStore.enabled} onChange={setNotificationsEnabled} label="إشعارات سطح المكتب" />
      </Row>
      <Row title="أصوات التنبيه (Sound Effects)" sub="تشغيل نغمة عند وصول رسالة جديدة">
        <Switch checked={notificationStore.soundEnabled} onChange={setNotificationSound} label="أصوات التنبيه" />
      </Row>
      <Button
        variant="primary"
        data-testid="settings-test-notification"
        onclick={() => notify('تجربة إشعار', 'هذا إشعار تجريبي لاختبار الأصوات والتنبيهات 🔔')}
      >
        إرسال إشعار تجريبي
      </Button>
    </div>
  );
}

export function ServerTab() {
  return (
    <div class="flex flex-col gap-4">
      <Row title="حالة اتصال الخادم">
        <span class="flex items-center gap-2 font-mono text-sm" dir="ltr">
          <StatusDot /> {userStore.apiBaseUrl}
        </span>
      </Row>
      <Row title="لغة الواجهة (Language)" sub="التبديل بين العربية والإنجليزية">
        <Button data-testid="settings-lang" onclick={toggleLocale}>
          {uiStore.locale === 'ar' ? 'English (LTR)' : 'العربية (RTL)'}
        </Button>
      </Row>
      <Row title="تحديثات التطبيق" sub={`الإصدار الحالي: ${updateStore.currentVersion}`}>
        <Show when={updateStore.isUpdating}>
          <Spinner />
        </Show>
      </Row>
    </div>
  );
}
