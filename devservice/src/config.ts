import { CLIENT_VERSION } from '../../shared/project.ts';

export interface Config {
  host: string;
  port: number;
  /** Clients below this version get 426 and socket close 4426. */
  minClientVersion: string;
  /** The version the release record announces by default: the client's own. */
  releaseVersion: string;
  accessTokenTtlMs: number;
  refreshTokenTtlMs: number;
  ticketTtlMs: number;
  /** Time a socket without a ticket has to send client.auth. */
  socketAuthTimeoutMs: number;
  /** Largest accepted request body. */
  maxBodyBytes: number;
  /** Largest accepted attachment upload. */
  maxAttachmentBytes: number;
  /** When set, the process stops by itself after this long. */
  lifetimeMs: number | null;
}

function num(value: string | undefined, fallback: number): number {
  if (value === undefined || value.trim() === '') return fallback;
  const n = Number(value);
  if (!Number.isFinite(n) || n < 0) throw new Error(`not a non-negative number: ${value}`);
  return n;
}

export function defaultConfig(overrides: Partial<Config> = {}): Config {
  return {
    host: '127.0.0.1',
    port: 8080,
    minClientVersion: '0.9.0',
    releaseVersion: CLIENT_VERSION,
    accessTokenTtlMs: 5 * 60_000,
    refreshTokenTtlMs: 30 * 24 * 3_600_000,
    ticketTtlMs: 30_000,
    socketAuthTimeoutMs: 10_000,
    maxBodyBytes: 8 * 1024 * 1024,
    maxAttachmentBytes: 5 * 1024 * 1024,
    lifetimeMs: null,
    ...overrides,
  };
}

export function configFromEnv(env: NodeJS.ProcessEnv): Config {
  const base = defaultConfig();
  const lifetime = num(env.DEVSERVICE_LIFETIME_SECONDS, 0);
  return defaultConfig({
    port: num(env.PORT, base.port),
    minClientVersion: env.MIN_CLIENT_VERSION?.trim() || base.minClientVersion,
    releaseVersion: env.RELEASE_VERSION?.trim() || base.releaseVersion,
    accessTokenTtlMs: num(env.ACCESS_TOKEN_TTL_SECONDS, base.accessTokenTtlMs / 1000) * 1000,
    maxAttachmentBytes: num(env.ATTACHMENT_MAX_BYTES, base.maxAttachmentBytes),
    lifetimeMs: lifetime > 0 ? lifetime * 1000 : null,
  });
}
