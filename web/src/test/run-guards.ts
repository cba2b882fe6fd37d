// What the run needs to tell a test that did not pass from one that did (scripts/skipped-tests.py):
// a test marked to fail (`it.fails`, `test.fails`) carries `markedToFail` in its report, so the run
// lists the known fault instead of counting a pass; and a table of no cases (`it.each([])`,
// `describe.for([])`), which would define no test and pass in silence, fails its file at collection.
import { beforeEach, describe, test } from 'vitest';

declare module 'vitest' {
  interface TaskMeta {
    markedToFail?: boolean;
  }
}

beforeEach(({ task }) => {
  if (task.fails) task.meta.markedToFail = true;
});

type Register = (this: unknown, name: unknown, ...rest: unknown[]) => unknown;
type Table = (this: unknown, cases: unknown, ...values: unknown[]) => Register;
type Chain = Record<'each' | 'for', Table> & { fn: Record<'each' | 'for', Table> };

function refuseEmpty(target: Record<'each' | 'for', Table>, method: 'each' | 'for'): void {
  const table = target[method];
  target[method] = function (this: unknown, cases: unknown, ...values: unknown[]): Register {
    const register = table.call(this, cases, ...values);
    // A tagged template gives its rows as the values.
    const rows = Array.isArray(cases) && values.length > 0 ? values.length : Array.isArray(cases) ? cases.length : 1;
    return function (this: unknown, name: unknown, ...rest: unknown[]) {
      if (rows === 0) throw new Error(`"${String(name)}": .${method}() was given no cases, so it defines no test`);
      return register.call(this, name, ...rest);
    };
  };
}

// `it` is `test` and `suite` is `describe`. Each chained form (`it.concurrent`, `it.skip`, …) copies
// its methods from the chain's function, so both are guarded.
for (const chain of [test, describe] as unknown as Chain[]) {
  for (const method of ['each', 'for'] as const) {
    refuseEmpty(chain.fn, method);
    refuseEmpty(chain, method);
  }
}
