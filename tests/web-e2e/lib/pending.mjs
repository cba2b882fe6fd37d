// Suites whose views the page does not have yet, with the reason; an empty map runs everything.
// Set E2E_RUN_PENDING=1 to run them anyway.
const PENDING = {};

export function pending(suite) {
  if (process.env.E2E_RUN_PENDING === '1') return false;
  return PENDING[suite] ?? false;
}
