import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

/** The media server the tokens are for, read from a settings file. */
export interface MediaSettings {
  url: string;
  apiKey: string;
  apiSecret: string;
}

const DEFAULT_MEDIA_CONFIG = resolve(dirname(fileURLToPath(import.meta.url)), '../../config/media-dev.json');

export function readMediaSettings(path = process.env.QORVEL_MEDIA_CONFIG || DEFAULT_MEDIA_CONFIG): MediaSettings {
  const raw = JSON.parse(readFileSync(path, 'utf8')) as Partial<MediaSettings>;
  const url = process.env.QORVEL_MEDIA_URL?.trim() || raw.url;
  if (typeof url !== 'string' || typeof raw.apiKey !== 'string' || typeof raw.apiSecret !== 'string') {
    throw new Error(`media settings in ${path} need url, apiKey and apiSecret`);
  }
  return { url, apiKey: raw.apiKey, apiSecret: raw.apiSecret };
}
