import { badRequest } from './errors.ts';

export type Fields = Record<string, unknown>;

export function object(body: unknown, what = 'Request body'): Fields {
  if (typeof body !== 'object' || body === null || Array.isArray(body)) {
    throw badRequest('invalid_body', `${what} must be a JSON object`);
  }
  return body as Fields;
}

export function optionalString(f: Fields, key: string, max: number): string | undefined {
  const v = f[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== 'string') throw badRequest('invalid_field', `"${key}" must be a string`);
  if (v.length > max) throw badRequest('invalid_field', `"${key}" is longer than ${max} characters`);
  return v;
}

export function requiredString(f: Fields, key: string, max: number): string {
  const v = optionalString(f, key, max);
  if (v === undefined || v === '') throw badRequest('missing_field', `"${key}" is required`);
  return v;
}

export function optionalBool(f: Fields, key: string): boolean | undefined {
  const v = f[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== 'boolean') throw badRequest('invalid_field', `"${key}" must be true or false`);
  return v;
}

export function optionalNumber(f: Fields, key: string): number | undefined {
  const v = f[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== 'number' || !Number.isFinite(v)) throw badRequest('invalid_field', `"${key}" must be a number`);
  return v;
}

const COLOR = /^#[0-9a-fA-F]{6}$/;

/** A colour #RRGGBB, an image data URL, or an http(s) image address. */
export function isAvatarValue(v: string): boolean {
  if (COLOR.test(v)) return true;
  if (/^data:image\/[a-z0-9.+-]+;base64,[A-Za-z0-9+/=]+$/i.test(v)) return true;
  try {
    const u = new URL(v);
    return u.protocol === 'https:' || u.protocol === 'http:';
  } catch {
    return false;
  }
}

export { ageFromBirthDate } from '../../shared/age.ts';
