import { randomBytes, randomUUID } from 'node:crypto';
import type { Config } from './config.ts';
import type { OwnUser, PublicUser } from '../../shared/records.ts';
import { hashPassword } from './passwords.ts';

export interface ActiveGame {
  name: string;
  details: string;
  executable: string;
  startedAtEpochSec: number;
}

export interface UserRecord {
  id: string;
  username: string;
  displayName: string;
  avatarColor: string;
  bannerColor: string;
  bio: string;
  customStatus: string;
  email: string;
  createdAt: string;
  birthDate: string | null;
  passwordHash: string;
  activity: ActiveGame | null;
}

/** The user as others see it. */
export function publicUser(u: UserRecord): PublicUser {
  return {
    id: u.id,
    username: u.username,
    displayName: u.displayName,
    avatarColor: u.avatarColor,
    bannerColor: u.bannerColor,
    bio: u.bio,
    customStatus: u.customStatus,
    createdAt: u.createdAt,
  };
}

/** The user as the owner sees it. */
export function ownUser(u: UserRecord): OwnUser {
  return { ...publicUser(u), email: u.email };
}

export interface NewUser {
  username: string;
  password: string;
  displayName?: string;
  avatarColor?: string;
  bannerColor?: string;
  bio?: string;
  customStatus?: string;
  email?: string;
  birthDate?: string | null;
}

interface AccessRecord {
  userId: string;
  family: string;
  expiresAt: number;
}
interface RefreshRecord {
  userId: string;
  family: string;
  expiresAt: number;
  used: boolean;
}
interface TicketRecord {
  userId: string;
  expiresAt: number;
}

export interface TokenPair {
  accessToken: string;
  refreshToken: string;
}

export type RefreshOutcome = { ok: true; userId: string; tokens: TokenPair } | { ok: false; reason: 'unknown' | 'expired' | 'reused' };

const token = (prefix: string) => `${prefix}_${randomBytes(24).toString('base64url')}`;

/** Users and credentials, all in memory. */
export class Store {
  readonly users = new Map<string, UserRecord>();
  private readonly byName = new Map<string, string>();
  private readonly access = new Map<string, AccessRecord>();
  private readonly refresh = new Map<string, RefreshRecord>();
  private readonly tickets = new Map<string, TicketRecord>();

  constructor(
    private readonly config: Config,
    private readonly now: () => number = Date.now,
  ) {}

  reset(): void {
    this.users.clear();
    this.byName.clear();
    this.access.clear();
    this.refresh.clear();
    this.tickets.clear();
  }

  /** `passwordHash` spares the hashing when many accounts share one password (bulk seeding). */
  createUser(input: NewUser, passwordHash?: string): UserRecord {
    const username = input.username.trim();
    const user: UserRecord = {
      id: randomUUID(),
      username,
      displayName: input.displayName?.trim() || username,
      avatarColor: input.avatarColor || '#3B82F6',
      bannerColor: input.bannerColor ?? '',
      bio: input.bio ?? '',
      customStatus: input.customStatus ?? '',
      email: input.email ?? '',
      createdAt: new Date(this.now()).toISOString(),
      birthDate: input.birthDate ?? null,
      passwordHash: passwordHash ?? hashPassword(input.password),
      activity: null,
    };
    this.users.set(user.id, user);
    this.byName.set(username.toLowerCase(), user.id);
    return user;
  }

  userByName(username: string): UserRecord | undefined {
    const id = this.byName.get(username.trim().toLowerCase());
    return id ? this.users.get(id) : undefined;
  }

  /** By id, else by username (ignoring case). */
  findUser(idOrName: string): UserRecord | undefined {
    return this.users.get(idOrName) ?? this.userByName(idOrName);
  }

  deleteUser(id: string): void {
    const user = this.users.get(id);
    if (!user) return;
    this.users.delete(id);
    this.byName.delete(user.username.toLowerCase());
    this.revokeUser(id);
  }

  /** A fresh session: a new token family. */
  issueSession(userId: string): TokenPair {
    return this.issuePair(userId, randomUUID());
  }

  private issuePair(userId: string, family: string): TokenPair {
    const now = this.now();
    const accessToken = token('at');
    const refreshToken = token('rt');
    this.access.set(accessToken, { userId, family, expiresAt: now + this.config.accessTokenTtlMs });
    this.refresh.set(refreshToken, { userId, family, expiresAt: now + this.config.refreshTokenTtlMs, used: false });
    return { accessToken, refreshToken };
  }

  /** The user id of a live access token, or why it is not live. */
  checkAccess(accessToken: string): { userId: string } | { error: 'unknown' | 'expired' } {
    const rec = this.access.get(accessToken);
    if (!rec || !this.users.has(rec.userId)) return { error: 'unknown' };
    if (rec.expiresAt <= this.now()) return { error: 'expired' };
    return { userId: rec.userId };
  }

  /**
   * Refresh tokens are single use. Presenting one a second time means it leaked,
   * so the whole family (every token descended from the same sign-in) is revoked.
   */
  rotate(refreshToken: string): RefreshOutcome {
    const rec = this.refresh.get(refreshToken);
    if (!rec || !this.users.has(rec.userId)) return { ok: false, reason: 'unknown' };
    if (rec.used) {
      this.revokeFamily(rec.family);
      return { ok: false, reason: 'reused' };
    }
    if (rec.expiresAt <= this.now()) {
      this.refresh.delete(refreshToken);
      return { ok: false, reason: 'expired' };
    }
    rec.used = true;
    for (const [t, a] of this.access) if (a.family === rec.family) this.access.delete(t);
    return { ok: true, userId: rec.userId, tokens: this.issuePair(rec.userId, rec.family) };
  }

  /** Ends the session a refresh token belongs to; unknown tokens are ignored. */
  revokeByRefresh(refreshToken: string): void {
    const rec = this.refresh.get(refreshToken);
    if (rec) this.revokeFamily(rec.family);
  }

  revokeFamily(family: string): void {
    for (const [t, a] of this.access) if (a.family === family) this.access.delete(t);
    for (const [t, r] of this.refresh) if (r.family === family) this.refresh.delete(t);
  }

  revokeUser(userId: string): void {
    for (const [t, a] of this.access) if (a.userId === userId) this.access.delete(t);
    for (const [t, r] of this.refresh) if (r.userId === userId) this.refresh.delete(t);
    for (const [t, k] of this.tickets) if (k.userId === userId) this.tickets.delete(t);
  }

  /** Makes access tokens (of one user, or all) expire now; returns how many. */
  expireAccess(userId?: string): number {
    let n = 0;
    for (const a of this.access.values()) {
      if (userId && a.userId !== userId) continue;
      a.expiresAt = this.now();
      n++;
    }
    return n;
  }

  /** Makes refresh tokens (of one user, or all) expire now; returns how many. */
  expireRefresh(userId?: string): number {
    let n = 0;
    for (const r of this.refresh.values()) {
      if (userId && r.userId !== userId) continue;
      r.expiresAt = this.now();
      n++;
    }
    return n;
  }

  issueTicket(userId: string): string {
    const ticket = token('wt');
    this.tickets.set(ticket, { userId, expiresAt: this.now() + this.config.ticketTtlMs });
    return ticket;
  }

  /** Tickets are single use. */
  consumeTicket(ticket: string): string | null {
    const rec = this.tickets.get(ticket);
    this.tickets.delete(ticket);
    if (!rec || rec.expiresAt <= this.now() || !this.users.has(rec.userId)) return null;
    return rec.userId;
  }
}
