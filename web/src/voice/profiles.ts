// Screen-share quality profiles and the video codecs offered for a share.

export type ScreenShareProfileId = '1080p30' | '1080p60' | '1440p30';

export interface ScreenShareProfile {
  id: ScreenShareProfileId;
  labelAr: string;
  labelEn: string;
  width: number;
  height: number;
  fps: number;
  maxBitrateBps: number;
  contentHint: 'detail' | 'motion';
  degradationPreference: 'maintain-resolution' | 'maintain-framerate';
}

export const screenShareProfileList: readonly ScreenShareProfile[] = [
  {
    id: '1080p30',
    labelAr: '1080p @ 30fps (دراسة / برمجة / نصوص واضحة)',
    labelEn: '1080p @ 30fps (Study / Coding / Sharp Text)',
    width: 1920,
    height: 1080,
    fps: 30,
    maxBitrateBps: 2_500_000,
    contentHint: 'detail',
    degradationPreference: 'maintain-resolution',
  },
  {
    id: '1080p60',
    labelAr: '1080p @ 60fps (بث ألعاب سلس مع صوت)',
    labelEn: '1080p @ 60fps (Smooth 60fps Gaming + Audio)',
    width: 1920,
    height: 1080,
    fps: 60,
    maxBitrateBps: 4_500_000,
    contentHint: 'motion',
    degradationPreference: 'maintain-framerate',
  },
  {
    id: '1440p30',
    labelAr: '1440p @ 30fps (شاشات QHD عالية الدقة)',
    labelEn: '1440p @ 30fps (High-Res QHD Workspace)',
    width: 2560,
    height: 1440,
    fps: 30,
    maxBitrateBps: 3_500_000,
    contentHint: 'detail',
    degradationPreference: 'maintain-resolution',
  },
];

export const screenShareProfiles: Readonly<Record<ScreenShareProfileId, ScreenShareProfile>> = Object.fromEntries(
  screenShareProfileList.map((p) => [p.id, p]),
) as Record<ScreenShareProfileId, ScreenShareProfile>;

/** The profile of an id; an unknown id gets the default profile. */
export function getScreenShareProfile(id: string): ScreenShareProfile {
  return screenShareProfiles[id as ScreenShareProfileId] ?? screenShareProfiles['1080p60'];
}

/** The settings list's text: label, " — ", kilobits per second, "kbps". */
export function profileOptionLabel(p: ScreenShareProfile, locale: 'ar' | 'en' = 'ar'): string {
  const label = locale === 'ar' ? p.labelAr || p.labelEn : p.labelEn || p.labelAr;
  return `${label} — ${Math.round(p.maxBitrateBps / 1000)}kbps`;
}

export const videoCodecOptions: readonly { value: 'h264' | 'av1' | 'vp9'; label: string }[] = [
  { value: 'h264', label: 'H.264 (NVENC / Intel / AMD) - الأسرع للألعاب' },
  { value: 'av1', label: 'AV1 - أعلى دقة مع أقل استهلاك إنترنت' },
  { value: 'vp9', label: 'VP9 - جودة قياسية' },
];
