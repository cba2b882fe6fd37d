import type { IncomingMessage, ServerResponse } from 'node:http';
import type { UserRecord } from './store.ts';
import type { Service } from './service.ts';
import { ApiError } from './errors.ts';

export interface Context {
  svc: Service;
  req: IncomingMessage;
  res: ServerResponse;
  method: string;
  path: string;
  query: URLSearchParams;
  params: Record<string, string>;
  /** Parsed JSON body; undefined when the request had none. */
  body: unknown;
  /** The body as received, for routes that take other than JSON. */
  rawBody: Buffer;
  /** Set on routes with `auth`. */
  user?: UserRecord;
  accessToken?: string;
}

/** A reply other than 200 with a JSON body. */
export class Reply {
  constructor(
    readonly status: number,
    readonly body?: unknown,
  ) {}
}
/** A reply whose body is bytes with headers of its own (files). */
export class RawReply {
  constructor(
    readonly status: number,
    readonly headers: Record<string, string>,
    readonly body: Buffer,
  ) {}
}

export const reply = (status: number, body?: unknown) => new Reply(status, body);
export const noContent = () => new Reply(204);

export type Handler = (ctx: Context) => unknown | Promise<unknown>;

export interface Route {
  method: 'GET' | 'POST' | 'PATCH' | 'PUT' | 'DELETE';
  /** Literal segments and `:name` parameters, e.g. /api/v1/users/:idOrName/profile. */
  path: string;
  /** Requires a valid bearer access token. */
  auth?: boolean;
  /** Exempt from the X-Client-Version gate (health and release checks must reach an old client). */
  ungated?: boolean;
  handler: Handler;
}

interface Compiled {
  route: Route;
  segments: string[];
}

export interface Match {
  route: Route;
  params: Record<string, string>;
}

/** Parameters of any name occupy the same place. */
const shape = (segments: string[]) => segments.map((s) => (s.startsWith(':') ? ':' : s)).join('/');

function splitPath(path: string): string[] {
  return path.split('/').filter((s, i) => i > 0 || s !== '');
}

/** Path parameters that name no resource; refused before any handler runs. */
function isUnsafeSegment(value: string): boolean {
  return value === '' || value === '.' || value === '..';
}

export class Router {
  private readonly routes: Compiled[] = [];

  /** Adds new routes; one that takes the place (method and path shape) of an existing route throws. */
  add(...routes: Route[]): void {
    for (const route of routes) {
      const segments = splitPath(route.path);
      if (this.find(route.method, segments) >= 0) throw new Error(`route registered twice: ${route.method} ${route.path}`);
      this.routes.push({ route, segments });
    }
  }

  /** Puts routes in the place of existing ones; a route that replaces nothing throws. */
  replace(...routes: Route[]): void {
    for (const route of routes) {
      const segments = splitPath(route.path);
      const i = this.find(route.method, segments);
      if (i < 0) throw new Error(`no route to replace: ${route.method} ${route.path}`);
      this.routes[i] = { route, segments };
    }
  }

  private find(method: string, segments: string[]): number {
    return this.routes.findIndex((c) => c.route.method === method && shape(c.segments) === shape(segments));
  }

  /**
   * The matching route (literal segments win over parameters), null when no path
   * matches, or 'method' when only the method differs.
   */
  match(method: string, path: string): Match | null | 'method' {
    const parts = splitPath(path);
    let pathMatched = false;
    let best: { match: Match; paramCount: number } | null = null;
    for (const c of this.routes) {
      if (c.segments.length !== parts.length) continue;
      const params = matchSegments(c.segments, parts);
      if (!params) continue;
      pathMatched = true;
      if (c.route.method !== method) continue;
      const paramCount = Object.keys(params).length;
      if (!best || paramCount < best.paramCount) best = { match: { route: c.route, params }, paramCount };
    }
    if (best) {
      for (const value of Object.values(best.match.params)) {
        if (isUnsafeSegment(value)) throw new ApiError(400, 'bad_path', 'Invalid path parameter');
      }
      return best.match;
    }
    return pathMatched ? 'method' : null;
  }
}

function matchSegments(pattern: string[], parts: string[]): Record<string, string> | null {
  const params: Record<string, string> = {};
  for (let i = 0; i < parts.length; i++) {
    const seg = pattern[i];
    if (seg.startsWith(':')) {
      try {
        params[seg.slice(1)] = decodeURIComponent(parts[i]);
      } catch {
        throw new ApiError(400, 'bad_path', 'Malformed path parameter');
      }
    } else if (seg !== parts[i]) {
      return null;
    }
  }
  return params;
}
