// Client versions: one number for the whole product, and how two versions compare.

/** Reads "v1.2.3-beta" as [1, 2, 3]; pieces that do not start with a digit count as 0. */
export function parseVersion(text: string): [number, number, number] {
  const core = text.trim().replace(/^v/, '').split('-')[0];
  const parts = core.split('.').map((p) => {
    const m = /^\s*(\d+)/.exec(p);
    return m ? Number(m[1]) : 0;
  });
  return [parts[0] ?? 0, parts[1] ?? 0, parts[2] ?? 0];
}

/** Negative when a is older than b, 0 when equal, positive when newer. */
export function compareVersions(a: string, b: string): number {
  const x = parseVersion(a);
  const y = parseVersion(b);
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] - y[i];
  return 0;
}

/** The VERSION of the `project(...)` call in a CMakeLists.txt text. */
export function projectVersion(cmakeText: string): string {
  const m = /^\s*project\s*\([^)]*?\bVERSION\s+(\d+\.\d+\.\d+)\b/im.exec(cmakeText);
  if (!m) throw new Error('CMakeLists.txt names no project VERSION');
  return m[1];
}
