// Voice views: the voice channel row, the user panel, the screen-share picker,
// the voice stage, the performance strip and the overlays.
import { createEffect, createMemo, createSignal, For, Match, on, onCleanup, onMount, Show, Switch } from 'solid-js';
import { createStore, reconcile } from 'solid-js/store';
import AppWindow from 'lucide-solid/icons/app-window';
import Camera from 'lucide-solid/icons/camera';
import Clapperboard from 'lucide-solid/icons/clapperboard';
import Gamepad2 from 'lucide-solid/icons/gamepad-2';
import GripVertical from 'lucide-solid/icons/grip-vertical';
import HeadphoneOff from 'lucide-solid/icons/headphone-off';
import Headphones from 'lucide-solid/icons/headphones';
import Lock from 'lucide-solid/icons/lock';
import Maximize from 'lucide-solid/icons/maximize';
import Minimize from 'lucide-solid/icons/minimize';
import MessageSquare from 'lucide-solid/icons/message-square';
import MicOff from 'lucide-solid/icons/mic-off';
import Monitor from 'lucide-solid/icons/monitor';
import MonitorUp from 'lucide-solid/icons/monitor-up';
import PhoneOff from 'lucide-solid/icons/phone-off';
import RefreshCw from 'lucide-solid/icons/refresh-cw';
import Trash2 from 'lucide-solid/icons/trash';
import Video from 'lucide-solid/icons/video';
import VideoOff from 'lucide-solid/icons/video-off';
import { iconCopy, Mic, Settings, Volume2 } from '../../core/ui/icons';
import { dict, setUiStore, uiStore } from '../../core/stores/ui';
import { userStore } from '../../core/stores/user';
import { openUserSettings } from '../../core/auth';
import { invoke, isDesktopHost } from '../../core/native';
import type { Channel } from '@shared/records';
import { Avatar, Button, IconButton, Modal, Spinner } from '../../core/ui/primitives';
import { navStore, setNavStore } from '../../community/nav';
import type { ChannelRowProps, ProfileExtraProps } from '../../community/extensions';
import { voiceParticipants, type VoiceParticipant } from '../participants';
import { canCaptureSystemAudio, roomController, type RoomParticipant } from '../room';
import { screenShareProfileList, videoCodecOptions } from '../profiles';
import {
  autoChooseStream,
  exitStageFullscreen,
  showGrid,
  sharesChosenSource,
  startScreenSharing,
  stopScreenSharing,
  streamSetKey,
  tintGradient,
  toggleCamera,
  toggleStageFullscreen,
  watchStream,
} from '../share';
import { captureInstantClip } from '../../chat/clip';
import { CinemaDialog, CinemaPanel, openCinemaDialog } from './cinema-panel';
import {
  connectedChannelId,
  enableAudioPlayback,
  isStageExpanded,
  joinVoiceChannel,
  leaveVoiceChannel,
  roomParticipants,
  setUserVolume,
  setVoiceStore,
  toggleDeafenState,
  toggleMicrophone,
  toVoiceEntry,
  voiceStore,
} from '../voice';

const TEXT_ENABLE_AUDIO = 'انقر لتفعيل الصوت (Click to enable audio)';
export const TEXT_RETRY = 'إعادة الاتصال';
export const TEXT_EXIT_FULLSCREEN = 'الخروج من ملء الشاشة';
/** Where the shell cannot capture one source (no X server, an engine without generated tracks). */
export const TEXT_WHOLE_SCREEN =
  'الالتقاط الأصلي غير متاح هنا، لذا يشارك هذا الإصدار شاشتك كاملة أياً كان المصدر المختار، بعد موافقتك في نافذة التأكيد. (Native capture is unavailable: this build shares your whole screen.)';
/** Only the chosen window or monitor is sent. */
export function textChosenSourceOnly(name: string): string {
  return `يُبث المصدر المختار وحده: «${name}» — لن يرى المشاركون أي نافذة أخرى. (Only this source is shared.)`;
}

function ownId(): string | undefined {
  return userStore.currentUser?.id;
}

function isOwn(identity: string): boolean {
  const u = userStore.currentUser;
  return !!u && (u.id === identity || u.username === identity);
}

function memberColor(identity: string): string | undefined {
  const m = navStore.members.find((x) => x.userId === identity || x.username === identity);
  if (m?.avatarColor) return m.avatarColor;
  return isOwn(identity) ? userStore.currentUser?.avatarColor : undefined;
}

function activeVoiceChannel(): Channel | undefined {
  const id = navStore.activeVoiceChannelId;
  return id ? navStore.channels.find((c) => c.id === id) : undefined;
}

/** The channel of the room this client is in. */
function callVoiceChannel(): Channel | undefined {
  const id = voiceStore.callChannelId;
  return id ? navStore.channels.find((c) => c.id === id) : undefined;
}

function activeTextChannel(): Channel | undefined {
  const id = navStore.activeTextChannelId;
  return id ? navStore.channels.find((c) => c.id === id) : undefined;
}

function AudioBlockedButton() {
  return (
    <Show when={voiceStore.audioBlocked && voiceStore.telemetry.connected}>
      <button
        type="button"
        data-testid="enable-audio"
        class="rounded-md bg-gold px-3 py-1 text-xs font-semibold text-black"
        onClick={() => void enableAudioPlayback()}
      >
        {TEXT_ENABLE_AUDIO}
      </button>
    </Show>
  );
}

// ---- voice channel row ------------------------------------------------------------

/** The row as the community sidebar shows it: selection and call state from here. */
export function SidebarVoiceRow(props: ChannelRowProps) {
  return (
    <VoiceChannelRow
      {...props}
      isSelected={navStore.activeVoiceChannelId === props.chan.id && navStore.activeChannelKind === 'voice'}
      isConnected={connectedChannelId() === props.chan.id}
      isConnecting={voiceStore.connectingChannelId === props.chan.id}
    />
  );
}

/** Per-user playback volume on the profile card, during a call, for others. */
export function ProfileVolume(props: ProfileExtraProps) {
  const [volume, setVolume] = createSignal(100);
  createEffect(
    on(
      () => props.userId,
      (id) => setVolume(id ? (roomController.getParticipantVolume(id)) : 100),
    ),
  );
  return (
    <Show when={voiceStore.telemetry.connected && !props.own}>
      <label class="mt-4 block text-sm">
        <span class="flex justify-between">
          <span>مستوى صوت المستخدم</span>
          <span>{volume()}%</span>
        </span>
        <input
          type="range"
          min="0"
          max="200"
          value={volume()}
          data-testid="profile-volume"
          class="w-full"
          onInput={(e) => {
            const v = Number(e.currentTarget.value);
            setVolume(v);
            if (props.userId) roomController.setParticipantVolume(props.userId, v);
          }}
        />
      </label>
    </Show>
  );
}


// A server may list many voice channels: their rows copy these icons instead of drawing each.
const gripIcon = iconCopy(GripVertical, { size: 14 });
const lockIcon = iconCopy(Lock, { size: 16 });
const voiceIcon = iconCopy(Volume2, { size: 16 });
const trashIcon = iconCopy(Trash2, { size: 14 });

export function VoiceChannelRow(props: {
  chan: Channel & { isPrivate?: boolean };
  isSelected: boolean;
  isConnected: boolean;
  isConnecting: boolean;
  canManage?: boolean;
  onStartDrag?: (e: PointerEvent) => void;
  onContextMenu?: (e: MouseEvent, chan: Channel) => void;
  onDelete?: (chan: Channel) => void;
}) {
  const participants = createMemo((): VoiceParticipant[] => {
    const room = roomParticipants();
    if (props.isConnected && room.length > 0) return room.map((p) => toVoiceEntry(p, voiceStore.telemetry.deafened));
    const listed = voiceParticipants.byChannel[props.chan.id];
    if (listed && listed.length > 0) return listed;
    const u = userStore.currentUser;
    if (props.isConnected && u) {
      return [
        {
          userId: u.id,
          username: u.username,
          displayName: u.displayName || u.username,
          avatarColor: u.avatarColor,
          muted: !voiceStore.telemetry.micEnabled,
          deafened: voiceStore.telemetry.deafened,
          speaking: false,
        },
      ];
    }
    return [];
  });
  // Kept by user, so a telemetry tick redraws only what changed and not every row.
  const [rows, setRows] = createStore<VoiceParticipant[]>([]);
  createEffect(() => setRows(reconcile(participants(), { key: 'userId' })));
  const click = () => {
    setNavStore({ activeVoiceChannelId: props.chan.id, activeChannelKind: 'voice' });
    if (!props.isConnected && !props.isConnecting) void joinVoiceChannel(props.chan.id);
  };
  const iconColor = () => (props.isConnected ? 'text-ok' : props.isSelected ? 'text-fg' : 'text-fg-3');
  return (
    <div data-testid={`voice-channel-${props.chan.id}`} data-connected={props.isConnected ? 'true' : 'false'}>
      <div
        class="group flex items-center gap-1 rounded-md px-1"
        classList={{ 'bg-surface-3': props.isSelected, 'hover:bg-surface-3/60': !props.isSelected }}
      >
        <Show when={props.canManage && props.onStartDrag}>
          <span
            title="اسحب لإعادة الترتيب"
            aria-label="سحب القناة"
            class="cursor-grab text-fg-3 opacity-0 group-hover:opacity-100"
            onPointerDown={(e) => props.onStartDrag?.(e)}
          >
            {gripIcon()}
          </span>
        </Show>
        <button
          type="button"
          class="flex min-w-0 flex-1 items-center gap-2 py-1.5 text-start text-sm"
          data-testid={`voice-channel-button-${props.chan.id}`}
          onClick={click}
          onContextMenu={(e) => {
            e.preventDefault();
            props.onContextMenu?.(e, props.chan);
          }}
        >
          <span class={iconColor()}>{props.chan.isPrivate ? lockIcon() : voiceIcon()}</span>
          <span class="truncate" classList={{ 'text-fg': props.isSelected || props.isConnected, 'text-fg-2': !props.isSelected }}>
            {props.chan.name}
          </span>
          <Show when={props.isConnected}>
            <span class="ms-auto rounded bg-ok/20 px-1.5 text-[10px] font-semibold text-ok" data-testid="voice-connected-badge">
              متصل
            </span>
          </Show>
          <Show when={props.isConnecting}>
            <Spinner class="ms-auto h-3 w-3 text-fg-3" />
          </Show>
        </button>
        <Show when={props.canManage}>
          <button
            type="button"
            title="حذف القناة"
            aria-label="حذف القناة"
            class="text-fg-3 opacity-0 hover:text-danger group-hover:opacity-100"
            onClick={(e) => {
              e.stopPropagation();
              props.onDelete?.(props.chan);
            }}
          >
            {trashIcon()}
          </button>
        </Show>
      </div>
      <ul class="ms-6 flex flex-col gap-0.5 py-0.5">
        <For each={rows}>
          {(p) => (
            <li class="flex items-center gap-2 px-1 py-0.5 text-xs" data-testid={`voice-participant-${p.userId}`} data-muted={p.muted ? 'true' : 'false'}>
              <Avatar size="xs" src={p.avatarColor || memberColor(p.userId)} name={p.displayName} speaking={p.speaking} />
              <span class="truncate" classList={{ 'font-semibold text-ok': p.speaking, 'text-fg-2': !p.speaking }}>
                {p.userId === ownId() ? userStore.currentUser?.displayName || 'أنت' : p.displayName || p.username || 'عضو'}
              </span>
              <Show when={p.muted}>
                <MicOff size={12} class="text-danger" aria-label="مكتوم" />
              </Show>
              <Show when={p.deafened}>
                <HeadphoneOff size={12} class="text-danger" aria-label="السماعة مكتومة" />
              </Show>
            </li>
          )}
        </For>
      </ul>
    </div>
  );
}

// ---- user panel -----------------------------------------------------------------------

type Presence = 'online' | 'idle' | 'dnd' | 'invisible';
const PRESENCES: { id: Presence; label: string; sub: string }[] = [
  { id: 'online', label: 'متصل (Online)', sub: 'تظهر كمتصل للجميع' },
  { id: 'idle', label: 'خامل (Idle)', sub: 'غير نشط مؤقتاً' },
  { id: 'dnd', label: 'عدم الإزعاج (DND)', sub: 'كتم الإشعارات' },
  { id: 'invisible', label: 'مخفي (Invisible)', sub: 'تظهر كغير متصل' },
];

function openScreenSharePicker(): void {
  setVoiceStore('showScreenShareModal', true);
}

export function UserPanel() {
  const [presence, setPresence] = createSignal<Presence>('online');
  const [menuOpen, setMenuOpen] = createSignal(false);
  let menuBox: HTMLDivElement | undefined;
  createEffect(() => {
    if (!menuOpen()) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setMenuOpen(false);
    const onDown = (e: MouseEvent) => {
      if (menuBox && !menuBox.contains(e.target as Node)) setMenuOpen(false);
    };
    window.addEventListener('keydown', onKey);
    document.addEventListener('mousedown', onDown);
    onCleanup(() => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('mousedown', onDown);
    });
  });
  const t = () => voiceStore.telemetry;
  const user = () => userStore.currentUser;
  const game = () => (userStore as { currentGameActivity?: { name?: string } | null }).currentGameActivity?.name;
  return (
    <div class="border-t border-line bg-surface-0/60" data-testid="user-panel">
      <Show when={!connectedChannelId() && voiceStore.callNotice}>
        {(notice) => (
          <div class="flex items-center gap-2 border-b border-line px-2 py-1.5" role="status" data-testid="call-notice">
            <span class="min-w-0 flex-1 text-xs text-danger">{notice().text}</span>
            <Show when={notice().retryChannelId}>
              {(channelId) => (
                <Button size="sm" data-testid="call-retry" loading={!!voiceStore.connectingChannelId} onclick={() => void joinVoiceChannel(channelId())}>
                  {TEXT_RETRY}
                </Button>
              )}
            </Show>
          </div>
        )}
      </Show>
      <Show when={connectedChannelId()}>
        <div class="flex items-center gap-2 border-b border-line px-2 py-1.5" data-testid="voice-bar">
          <div class="min-w-0 flex-1">
            <div class="text-xs font-semibold text-ok">متصل صوتياً</div>
            <div class="truncate text-xs text-fg-3">
              {callVoiceChannel()?.name || 'صوتي'} <span dir="ltr">({t().rttMs}ms)</span>
            </div>
          </div>
          <AudioBlockedButton />
          <IconButton
            title={voiceStore.cameraActive ? 'إيقاف الكاميرا' : 'تشغيل الكاميرا'}
            active={voiceStore.cameraActive}
            size="sm"
            onclick={() => void toggleCamera()}
          >
            <span class="sr-only">الكاميرا</span>
            <Show when={voiceStore.cameraActive} fallback={<VideoOff size={15} />}>
              <Video size={15} />
            </Show>
          </IconButton>
          <IconButton
            title={t().screenShareActive ? dict().stopScreenBtn : dict().startScreenBtn}
            active={t().screenShareActive}
            size="sm"
            data-testid="user-panel-share"
            onclick={() => (t().screenShareActive ? void stopScreenSharing() : openScreenSharePicker())}
          >
            <span class="sr-only">مشاركة الشاشة</span>
            <MonitorUp size={15} />
          </IconButton>
          <IconButton title={dict().leaveVoiceBtn} danger size="sm" data-testid="user-panel-leave" onclick={() => void leaveVoiceChannel()}>
            <span class="sr-only">مغادرة الغرفة الصوتية</span>
            <PhoneOff size={15} />
          </IconButton>
        </div>
      </Show>
      <div class="relative flex items-center gap-2 p-2" ref={menuBox}>
        <button
          type="button"
          title="تغيير الحالة"
          aria-label="تغيير الحالة"
          class="flex min-w-0 flex-1 items-center gap-2 rounded-md text-start hover:bg-surface-3"
          onClick={() => setMenuOpen(!menuOpen())}
        >
          <Avatar
            src={user()?.avatarColor}
            name={user()?.displayName || user()?.username}
            size="sm"
            status={presence() === 'invisible' ? 'offline' : presence()}
          />
          <span class="min-w-0">
            <span class="block truncate text-sm font-medium" data-testid="user-panel-name">
              {user()?.displayName || user()?.username}
            </span>
            <span class="flex items-center gap-1 truncate text-xs text-fg-3">
              <Show when={game()} fallback={user()?.customStatus || `@${user()?.username ?? ''}`}>
                <Gamepad2 size={12} /> {game()}
              </Show>
            </span>
          </span>
        </button>
        <Show when={menuOpen()}>
          <div class="absolute bottom-full start-2 z-20 mb-1 w-56 rounded-lg bg-surface-1 p-1 shadow-pop" role="menu" data-testid="presence-menu">
            <For each={PRESENCES}>
              {(p) => (
                <button
                  type="button"
                  role="menuitem"
                  class="flex w-full flex-col rounded px-2 py-1 text-start hover:bg-surface-3"
                  classList={{ 'bg-surface-3': presence() === p.id }}
                  onClick={() => {
                    setPresence(p.id);
                    setMenuOpen(false);
                  }}
                >
                  <span class="text-sm">{p.label}</span>
                  <span class="text-xs text-fg-3">{p.sub}</span>
                </button>
              )}
            </For>
            <div class="my-1 border-t border-line" />
            <button
              type="button"
              role="menuitem"
              class="w-full rounded px-2 py-1 text-start text-sm hover:bg-surface-3"
              onClick={() => {
                setMenuOpen(false);
                setUiStore('settingsTab', 'profile');
                openUserSettings();
              }}
            >
              تعديل الحالة المخصصة...
            </button>
          </div>
        </Show>
        <IconButton
          title={t().micEnabled ? dict().micMuteBtn : dict().micUnmuteBtn}
          danger={!t().micEnabled}
          data-testid="user-panel-mic"
          onclick={() => void toggleMicrophone()}
        >
          <span class="sr-only">الميكروفون</span>
          <Show when={t().micEnabled} fallback={<MicOff size={16} />}>
            <Mic size={16} />
          </Show>
        </IconButton>
        <IconButton title="كتم السماعة / Deafen" danger={t().deafened} data-testid="user-panel-deafen" onclick={() => void toggleDeafenState()}>
          <span class="sr-only">كتم السماعة</span>
          <Show when={t().deafened} fallback={<Headphones size={16} />}>
            <HeadphoneOff size={16} />
          </Show>
        </IconButton>
        <IconButton title="إعدادات المستخدم" data-testid="user-panel-settings" onclick={openUserSettings}>
          <Settings size={16} />
        </IconButton>
      </div>
    </div>
  );
}

// ---- screen-share picker ---------------------------------------------------------------

export interface DesktopSource {
  id: string;
  name: string;
  kind: 'screen' | 'window';
  appName: string;
  width: number;
  height: number;
  thumbnail: string;
}

function isSafeThumbnail(src: string): boolean {
  return /^data:image\/(jpeg|png);base64,[A-Za-z0-9+/=]+$/.test(src);
}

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
  createEffect(on(() => voiceStore.showScreenShareModal, (open) => open && void load()));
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
        <Show
          when={chosenSource() && sharesChosenSource(chosen())}
          fallback={
            <Show when={isDesktopHost()}>
              <p class="rounded-md bg-gold/15 px-3 py-2 text-xs text-gold" data-testid="whole-screen-note">
                {TEXT_WHOLE_SCREEN}
              </p>
            </Show>
          }
        >
          <p class="rounded-md bg-surface-1 px-3 py-2 text-xs text-fg-2" data-testid="chosen-source-note">
            {textChosenSourceOnly(chosenSource()!.name)}
          </p>
        </Show>
        <div class="flex items-center gap-2">
          <button
            type="button"
            class="rounded-md px-3 py-1 text-sm"
            classList={{ 'bg-accent text-white': tab() === 'screen', 'bg-surface-3': tab() !== 'screen' }}
            onClick={() => switchTab('screen')}
          >
            {`الشاشات (${screens().length})`}
          </button>
          <button
            type="button"
            class="rounded-md px-3 py-1 text-sm"
            classList={{ 'bg-accent text-white': tab() === 'window', 'bg-surface-3': tab() !== 'window' }}
            onClick={() => switchTab('window')}
          >
            {`النوافذ والتطبيقات (${windows().length})`}
          </button>
          <span class="flex-1" />
          <IconButton title="تحديث المصادر" disabled={loading()} onclick={() => void load()}>
            <RefreshCw size={16} class={loading() ? 'animate-spin' : ''} />
          </IconButton>
        </div>
        <div class="max-h-72 min-h-32 overflow-y-auto">
          <Switch>
            <Match when={loading() && sources().length === 0}>
              <div class="flex flex-col items-center gap-2 py-8 text-sm text-fg-3">
                <Spinner />
                جارٍ التقاط الشاشات والنوافذ...
              </div>
            </Match>
            <Match when={shown().length === 0}>
              <p class="py-8 text-center text-sm text-fg-3">لم يتم العثور على مصادر نشطة</p>
            </Match>
            <Match when={true}>
              <div class="grid grid-cols-3 gap-3">
                <For each={shown()}>
                  {(s) => (
                    <button
                      type="button"
                      class="flex flex-col gap-1 rounded-lg border-2 p-1 text-start"
                      classList={{ 'border-accent': chosen() === s.id, 'border-transparent': chosen() !== s.id }}
                      onClick={() => setChosen(s.id)}
                      data-testid={`source-${s.id}`}
                    >
                      <Show
                        when={s.thumbnail && isSafeThumbnail(s.thumbnail)}
                        fallback={
                          <span class="flex aspect-video items-center justify-center rounded bg-surface-3 text-fg-3">
                            <Show when={s.kind === 'screen'} fallback={<AppWindow size={28} />}>
                              <Monitor size={28} />
                            </Show>
                          </span>
                        }
                      >
                        <img src={s.thumbnail} alt={s.name} class="aspect-video w-full rounded object-cover" />
                      </Show>
                      <span class="truncate text-xs font-medium" title={s.name}>
                        {s.name}
                      </span>
                      <span class="truncate text-[11px] text-fg-3" dir="ltr">
                        {s.kind === 'screen' ? `${s.width}x ${s.height}` : s.appName}
                      </span>
                    </button>
                  )}
                </For>
              </div>
            </Match>
          </Switch>
        </div>
        <div class="flex flex-col gap-3 rounded-lg bg-surface-1 p-3">
          <h3 class="text-sm font-semibold">إعدادات الجودة والأداء</h3>
          <label class="flex flex-col gap-1 text-xs text-fg-2">
            دقة البث والإطارات
            <select
              class="rounded-md bg-surface-3 px-2 py-1 text-sm"
              data-testid="share-profile"
              value={voiceStore.selectedProfile}
              onChange={(e) => setVoiceStore('selectedProfile', e.currentTarget.value as typeof voiceStore.selectedProfile)}
            >
              <For each={screenShareProfileList}>
                {(p) => <option value={p.id}>{uiStore.locale === 'ar' ? p.labelAr : p.labelEn}</option>}
              </For>
            </select>
          </label>
          <label class="flex flex-col gap-1 text-xs text-fg-2">
            ترميز الفيديو
            <select
              class="rounded-md bg-surface-3 px-2 py-1 text-sm"
              data-testid="share-codec"
              value={voiceStore.selectedCodec}
              onChange={(e) => setVoiceStore('selectedCodec', e.currentTarget.value)}
            >
              <For each={videoCodecOptions}>{(c) => <option value={c.value}>{c.label}</option>}</For>
            </select>
          </label>
          <Show when={audio}>
            <label class="flex items-start gap-2 text-sm">
              <input
                type="checkbox"
                checked={voiceStore.includeSystemAudio}
                onChange={(e) => setVoiceStore('includeSystemAudio', e.currentTarget.checked)}
              />
              <span>
                تضمين صوت النظام واللعبة (System Audio)
                <span class="block text-xs text-fg-3">نقل أصوات اللعبة بجودة عالية</span>
              </span>
            </label>
            <Show when={tab() === 'window'}>
              <label class="flex items-start gap-2 text-sm">
                <input
                  type="checkbox"
                  checked={voiceStore.perAppAudioOnly}
                  onChange={(e) => setVoiceStore('perAppAudioOnly', e.currentTarget.checked)}
                />
                <span>
                  بث صوت هذه اللعبة فقط دون أصوات الويندوز (Per-App Audio)
                  <span class="block text-xs text-fg-3">عزل صوت نافذة اللعبة ونقله دون أصوات التنبيهات أو المتصفح</span>
                </span>
              </label>
            </Show>
          </Show>
        </div>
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

// ---- voice stage ----------------------------------------------------------------------

function participantName(p: RoomParticipant): string {
  return p.displayName || p.identity;
}

function StageVideo() {
  let video: HTMLVideoElement | undefined;
  let box: HTMLDivElement | undefined;
  // In fullscreen the control bar is off screen: Escape and a button of the box itself leave it.
  const [fullscreen, setFullscreen] = createSignal(false);
  const onFullscreenChange = () => setFullscreen(!!box && document.fullscreenElement === box);
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !document.fullscreenElement) return;
    e.preventDefault();
    void exitStageFullscreen();
  };
  onMount(() => {
    setVoiceStore({ videoElement: video ?? null, stageBoxElement: box ?? null });
    document.addEventListener('fullscreenchange', onFullscreenChange);
    window.addEventListener('keydown', onKey);
  });
  onCleanup(() => {
    document.removeEventListener('fullscreenchange', onFullscreenChange);
    window.removeEventListener('keydown', onKey);
    setVoiceStore({ videoElement: null, stageBoxElement: null });
  });
  return (
    <div ref={box} class="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-xl bg-black" data-testid="stage-box">
      <video ref={video} autoplay playsinline class="h-full w-full object-contain" data-testid="stage-video" />
      <Show when={fullscreen()}>
        <button
          type="button"
          title={`${TEXT_EXIT_FULLSCREEN} (Esc)`}
          aria-label={TEXT_EXIT_FULLSCREEN}
          data-testid="stage-exit-fullscreen"
          class="absolute end-3 top-3 inline-flex items-center gap-2 rounded-md bg-black/70 px-3 py-1.5 text-sm text-white hover:bg-black/90"
          onClick={() => void exitStageFullscreen()}
        >
          <Minimize size={16} />
          {TEXT_EXIT_FULLSCREEN}
        </button>
      </Show>
      <Show when={voiceStore.telemetry.participants.length > 0}>
        <div class="absolute inset-x-0 bottom-2 flex flex-wrap justify-center gap-2">
          <For each={voiceStore.telemetry.participants}>
            {(p) => (
              <span
                class="flex items-center gap-1 rounded-full bg-black/60 px-2 py-0.5 text-xs"
                classList={{ 'ring-2 ring-ok': p.isSpeaking }}
              >
                <Avatar size="xs" src={memberColor(p.identity)} name={participantName(p)} speaking={p.isSpeaking} />
                {participantName(p)}
                <Show when={p.isMuted}>
                  <MicOff size={12} class="text-danger" />
                </Show>
              </span>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}

function ParticipantCard(props: { p: RoomParticipant }) {
  const p = () => props.p;
  const colour = () => memberColor(p().identity) || '#5865f2';
  return (
    <div
      class="flex flex-col items-center gap-2 rounded-xl bg-surface-2 p-4"
      classList={{ 'ring-2 ring-ok': p().isSpeaking }}
      style={{ background: tintGradient(colour()) }}
      data-testid={`stage-participant-${p().identity}`}
      data-speaking={p().isSpeaking ? 'true' : 'false'}
      data-muted={p().isMuted ? 'true' : 'false'}
    >
      <Avatar size="2xl" src={memberColor(p().identity)} name={participantName(p())} speaking={p().isSpeaking} />
      <span class="flex items-center gap-1 text-sm font-medium">
        {participantName(p())}
        <Show when={p().isMuted}>
          <MicOff size={14} class="text-danger" />
        </Show>
        <Show when={p().isLocal && voiceStore.cameraActive}>
          <Camera size={14} class="text-ok" />
        </Show>
        <Show when={p().hasScreenShare}>
          <span class="rounded bg-danger px-1 text-[10px] font-bold text-white">LIVE</span>
        </Show>
      </span>
      <Show when={!p().isLocal}>
        <label class="flex w-full items-center gap-2 text-xs text-fg-3">
          <Volume2 size={12} />
          <input
            type="range"
            min="0"
            max="200"
            step="1"
            class="flex-1"
            aria-label={`مستوى صوت ${participantName(p())}`}
            data-testid={`participant-volume-${p().identity}`}
            value={p().volume}
            onInput={(e) => setUserVolume(p().identity, Number(e.currentTarget.value))}
          />
          <span dir="ltr">{p().volume}%</span>
        </label>
      </Show>
    </div>
  );
}

function StageControls() {
  const t = () => voiceStore.telemetry;
  return (
    <div class="flex items-center justify-center gap-2 py-3" data-testid="stage-controls">
      <IconButton title="الكاميرا" size="lg" active={voiceStore.cameraActive} onclick={() => void toggleCamera()}>
        <Show when={voiceStore.cameraActive} fallback={<VideoOff size={18} />}>
          <Video size={18} />
        </Show>
      </IconButton>
      <IconButton
        title="مشاركة الشاشة"
        size="lg"
        active={t().screenShareActive}
        disabled={voiceStore.shareStarting}
        data-testid="stage-share"
        onclick={() => (t().screenShareActive ? void stopScreenSharing() : openScreenSharePicker())}
      >
        <MonitorUp size={18} />
      </IconButton>
      <button
        type="button"
        aria-label="المايك"
        title={t().micEnabled ? dict().micMuteBtn : dict().micUnmuteBtn}
        data-testid="stage-mic"
        class="inline-flex h-10 w-10 items-center justify-center rounded-md"
        classList={{ 'bg-danger text-white': !t().micEnabled, 'text-fg-2 hover:bg-surface-3': t().micEnabled }}
        onClick={() => void toggleMicrophone()}
      >
        <Show when={t().micEnabled} fallback={<MicOff size={18} />}>
          <Mic size={18} />
        </Show>
      </button>
      <button
        type="button"
        aria-label="كتم الصوت"
        title="كتم الصوت"
        data-testid="stage-deafen"
        class="inline-flex h-10 w-10 items-center justify-center rounded-md"
        classList={{ 'bg-danger text-white': t().deafened, 'text-fg-2 hover:bg-surface-3': !t().deafened }}
        onClick={() => void toggleDeafenState()}
      >
        <Show when={t().deafened} fallback={<Headphones size={18} />}>
          <HeadphoneOff size={18} />
        </Show>
      </button>
      <button
        type="button"
        aria-label="سينما القورفل"
        title="سينما القورفل (Watch Together)"
        class="inline-flex h-10 w-10 items-center justify-center rounded-md text-fg-2 hover:bg-surface-3"
        classList={{ 'bg-surface-4 text-fg': voiceStore.cinemaActive }}
        data-testid="stage-cinema"
        onClick={openCinemaDialog}
      >
        <Clapperboard size={18} />
      </button>
      <button
        type="button"
        aria-label="تسجيل لقطة فورية"
        title="تسجيل لقطة لعب فورية (F9)"
        class="inline-flex h-10 w-10 items-center justify-center rounded-md text-fg-2 hover:bg-surface-3"
        onClick={() => void captureInstantClip()}
      >
        <Camera size={18} />
      </button>
      <IconButton title="ملء الشاشة" size="lg" data-testid="stage-fullscreen" onclick={() => void toggleStageFullscreen()}>
        <Maximize size={18} />
      </IconButton>
      <button
        type="button"
        aria-label="مغادرة الروم"
        title="مغادرة الروم"
        data-testid="stage-leave"
        class="inline-flex h-10 items-center gap-2 rounded-md bg-danger px-4 text-sm font-medium text-white hover:bg-danger-hover"
        onClick={() => void leaveVoiceChannel()}
      >
        <PhoneOff size={16} />
        مغادرة
      </button>
    </div>
  );
}

function TextChatButton() {
  return (
    <Show when={activeTextChannel()}>
      <Button size="sm" title="الانتقال للمحادثة النصية" onclick={() => setNavStore('activeChannelKind', 'text')}>
        <MessageSquare size={14} />
        المحادثة النصية
      </Button>
    </Show>
  );
}

/** The last error or notice of a voice action, where the call is shown. */
function VoiceNotice() {
  return (
    <Show when={uiStore.errorMessage || uiStore.infoMessage}>
      <div
        role="status"
        data-testid="voice-notice"
        class="mx-4 mt-2 flex items-center gap-2 rounded-md px-3 py-1.5 text-sm"
        classList={{ 'bg-danger/15 text-danger': !!uiStore.errorMessage, 'bg-gold/15 text-gold': !uiStore.errorMessage }}
      >
        <span class="flex-1">{uiStore.errorMessage || uiStore.infoMessage}</span>
        <button type="button" aria-label="إغلاق" class="text-xs opacity-70 hover:opacity-100" onClick={() => setUiStore({ errorMessage: '', infoMessage: '' })}>
          ✕
        </button>
      </div>
    </Show>
  );
}

export function VoiceStageView() {
  const t = () => voiceStore.telemetry;
  createEffect(
    on(
      () => [t().activeStreams.map((s) => s.id).join('\n'), voiceStore.watchedStreamIdentity] as const,
      () => autoChooseStream(),
    ),
  );
  createEffect(
    on(
      () => voiceStore.videoElement,
      (el) => {
        roomController.setActiveVideoElement(el);
        if (!el) return;
        const who = voiceStore.watchedStreamIdentity || roomController.getLocalParticipantIdentity() || userStore.currentUser?.username;
        if (!who || !roomController.attachScreenShareByIdentity(who, el)) roomController.attachFirstAvailableScreenShare(el);
      },
    ),
  );
  const gridKey = () => streamSetKey(t().activeStreams.map((s) => s.id));
  // The call's view only for the channel whose room this client is in.
  const inCallHere = () => !!navStore.activeVoiceChannelId && connectedChannelId() === navStore.activeVoiceChannelId;
  return (
    <Show when={navStore.activeVoiceChannelId}>
      <main class="flex min-w-0 flex-1 flex-col bg-surface-0" data-testid="voice-stage">
        <Show
          when={inCallHere()}
          fallback={
            <>
              <header class="flex items-center gap-2 border-b border-line px-4 py-2">
                <Volume2 size={16} class="text-fg-3" />
                <span class="font-semibold">{activeVoiceChannel()?.name || 'الغرفة الصوتية'}</span>
                <span class="flex-1" />
                <TextChatButton />
              </header>
              <VoiceNotice />
              <div class="flex flex-1 flex-col items-center justify-center gap-3">
                <div class="flex items-center gap-2">
                  <Avatar size="xl" src={userStore.currentUser?.avatarColor} name={userStore.currentUser?.displayName || userStore.currentUser?.username} />
                  <Volume2 size={28} class="text-fg-3" />
                </div>
                <h2 class="text-xl font-semibold">{activeVoiceChannel()?.name || 'الغرفة الصوتية'}</h2>
                <p class="text-sm text-fg-3">الغرفة الصوتية جاهزة للمحادثات ومشاركة الشاشات</p>
                <Button
                  variant="success"
                  data-testid="stage-join"
                  loading={voiceStore.connectingChannelId === navStore.activeVoiceChannelId}
                  onclick={() => void joinVoiceChannel(navStore.activeVoiceChannelId)}
                >
                  دخول الغرفة الصوتية
                </Button>
              </div>
            </>
          }
        >
          <header class="flex items-center gap-2 border-b border-line px-4 py-2">
            <Volume2 size={16} class="text-ok" />
            <span class="font-semibold">{activeVoiceChannel()?.name || 'الغرفة الصوتية'}</span>
            <span class="rounded bg-surface-3 px-1.5 font-mono text-xs text-fg-2" dir="ltr" data-testid="stage-latency">
              {t().rttMs}ms
            </span>
            <Show when={t().screenShareActive}>
              <span class="rounded bg-surface-3 px-1.5 font-mono text-xs text-fg-2" dir="ltr" data-testid="stage-fps">
                {t().actualFps} FPS
              </span>
            </Show>
            <AudioBlockedButton />
            <span class="flex-1" />
            <TextChatButton />
          </header>
          <VoiceNotice />
          <Show when={t().activeStreams.length > 0}>
            <div class="flex flex-wrap items-center gap-2 border-b border-line px-4 py-2" data-testid="stream-bar">
              <button
                type="button"
                class="rounded-md px-2 py-1 text-xs"
                classList={{ 'bg-accent text-white': !voiceStore.watchedStreamIdentity, 'bg-surface-3': !!voiceStore.watchedStreamIdentity }}
                onClick={() => showGrid(gridKey())}
                data-testid="stream-grid"
              >
                شبكة الغرفة (Grid)
              </button>
              <For each={t().activeStreams}>
                {(s) => (
                  <button
                    type="button"
                    class="flex items-center gap-1 rounded-md px-2 py-1 text-xs"
                    classList={{
                      'bg-accent text-white': voiceStore.watchedStreamIdentity === s.identity,
                      'bg-surface-3': voiceStore.watchedStreamIdentity !== s.identity,
                    }}
                    onClick={() => watchStream(s.identity)}
                    data-testid={`stream-button-${s.identity}`}
                  >
                    <span class="h-2 w-2 animate-pulse-few rounded-full bg-danger" />
                    {'بث ' + (s.displayName || s.identity)}
                  </button>
                )}
              </For>
            </div>
          </Show>
          <div class="flex min-h-0 flex-1 flex-col p-4">
            <Switch>
              <Match when={voiceStore.cinemaActive && voiceStore.cinemaVideoUrl}>
                <CinemaPanel />
              </Match>
              <Match when={isStageExpanded() && voiceStore.watchedStreamIdentity}>
                <StageVideo />
              </Match>
              <Match when={true}>
                <div class="grid auto-rows-min grid-cols-[repeat(auto-fill,minmax(12rem,1fr))] gap-3 overflow-y-auto" data-testid="stage-grid">
                  <For each={t().activeStreams}>
                    {(s) => (
                      <button
                        type="button"
                        class="flex flex-col items-center gap-2 rounded-xl bg-surface-2 p-4"
                        onClick={() => watchStream(s.identity)}
                        data-testid={`stream-card-${s.identity}`}
                      >
                        <span class="rounded bg-danger px-1.5 text-[10px] font-bold text-white">LIVE</span>
                        <span class="text-sm font-medium">{s.displayName || s.identity}</span>
                        <span class="text-xs text-accent-soft">مشاهدة البث</span>
                      </button>
                    )}
                  </For>
                  <For each={t().participants}>{(p) => <ParticipantCard p={p} />}</For>
                </div>
              </Match>
            </Switch>
          </div>
          <StageControls />
        </Show>
        <CinemaDialog />
      </main>
    </Show>
  );
}

/** The name the application shell has used for the stage. */
export const VoiceStage = VoiceStageView;

// ---- performance strip ---------------------------------------------------------------

export function performanceStripText(
  t: { actualFps: number; rttMs: number },
  perf: { cpuPercent: number } | null | undefined,
): string {
  const fps = t.actualFps > 0 ? String(t.actualFps) : '—';
  const cpu = perf?.cpuPercent ? `${Math.round(perf.cpuPercent)}%` : '—';
  const ping = t.rttMs > 0 ? `${t.rttMs}ms` : '—';
  return `FPS ${fps} • GPU — • CPU ${cpu} • PING ${ping}`;
}

export function PerformanceStrip() {
  return (
    <Show when={voiceStore.showStats}>
      <span dir="ltr" class="font-mono text-xs text-fg-3" data-testid="performance-strip">
        {performanceStripText(voiceStore.telemetry, voiceStore.procPerf)}
      </span>
    </Show>
  );
}

// ---- overlays -------------------------------------------------------------------------

export { InAppOverlay, OverlayWindowView as OverlayView } from './in-app-overlay';
