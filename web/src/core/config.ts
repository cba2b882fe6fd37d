// Client constants and base-address rules.

import { CLOSE_UPGRADE_REQUIRED } from '@shared/frames';

/** From the CMake project, set by the build. */
export const CLIENT_VERSION: string = __QORVEL_VERSION__;

const deploy: typeof __QORVEL_DEPLOY__ =
  typeof __QORVEL_DEPLOY__ !== 'undefined'
    ? __QORVEL_DEPLOY__
    : { API_BASE_URL: '', WS_URL: '', FALLBACK_BASE_URL: '', MEDIA_URL: '', VIDEO_PLATFORM_SCRIPT_URL: '' };

export const API_BASE_URL: string = deploy.API_BASE_URL ?? '';
export const WS_URL: string = deploy.WS_URL ?? '';
export const FALLBACK_BASE_URL: string = deploy.FALLBACK_BASE_URL ?? '';
export const MEDIA_URL: string = deploy.MEDIA_URL ?? '';
export const VIDEO_PLATFORM_SCRIPT_URL: string = deploy.VIDEO_PLATFORM_SCRIPT_URL ?? '';
/** Links containing either domain play in the platform's embedded player. */
export const VIDEO_PLATFORM_DOMAIN: string = deploy.VIDEO_PLATFORM_DOMAIN ?? '';
export const VIDEO_PLATFORM_SHORT_DOMAIN: string = deploy.VIDEO_PLATFORM_SHORT_DOMAIN ?? '';

/** Used when no API base is configured: the local service. */
export const DEFAULT_API_BASE = 'http://127.0.0.1:8080';
export const DEFAULT_WS_BASE = 'ws://127.0.0.1:8080';

export const RECONNECT_DELAY_MS = 3000;
export const UPGRADE_CLOSE_CODE = CLOSE_UPGRADE_REQUIRED;
export const UPGRADE_EVENT = 'qorvel:upgrade-required';

/** Trim, drop trailing slashes, add a scheme when missing and keep only the origin. */
export function normalizeBase(text: string, fallback: string = DEFAULT_API_BASE): string {
  let t = (text ?? '').trim().replace(/\/+$/, '');
  if (!/^https?:\/\//i.test(t)) {
    const local = /^(localhost|127\.0\.0\.1|\[::1\])/i.test(t);
    t = (local ? 'http://' : 'https://') + t;
  }
  try {
    const u = new URL(t);
    if (!u.host) return fallback;
    return u.origin;
  } catch {
    return fallback;
  }
}

export function configuredApiBase(raw: string = API_BASE_URL): string {
  return raw.trim() ? normalizeBase(raw) : DEFAULT_API_BASE;
}

export function configuredFallbackBase(raw: string = FALLBACK_BASE_URL): string {
  return raw.trim() ? normalizeBase(raw) : '';
}

export function isLoopbackHost(hostname: string): boolean {
  const h = hostname.toLowerCase();
  return h === 'localhost' || h === '127.0.0.1' || h === '[::1]' || h === '::1';
}

/** https/wss, or a loopback origin whose traffic never leaves the machine. */
export function isSecureBase(base: string): boolean {
  try {
    const u = new URL(base);
    if (u.protocol === 'https:' || u.protocol === 'wss:') return true;
    if (u.protocol === 'http:' || u.protocol === 'ws:') return isLoopbackHost(u.hostname);
    return false;
  } catch {
    return false;
  }
}

/** Socket base from WS_URL, else from the API base in use. */
export function socketBase(apiBase: string, wsRaw: string = WS_URL): string {
  if (wsRaw.trim()) {
    return wsRaw.trim().replace(/\/+$/, '').replace(/\/ws$/, '');
  }
  const base = normalizeBase(apiBase);
  if (base.startsWith('https://')) return 'wss://' + base.slice('https://'.length);
  if (base.startsWith('http://')) return 'ws://' + base.slice('http://'.length);
  return DEFAULT_WS_BASE;
}
