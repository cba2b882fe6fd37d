// Preloaded into every file node's test runner runs (NODE_OPTIONS="--import <this>"), so the
// run knows which files ran to their end: "started <file>" as a file's process begins and
// "finished <file>" once its last test is done, appended to QORVEL_TEST_MARKS. A file whose
// process ends early (process.exit in a test) has no "finished" line: node's runner shows it
// as one passing test, and the tests after the exit never ran (scripts/skipped-tests.py).
import { appendFileSync } from 'node:fs';
import { basename, resolve } from 'node:path';

const marks = process.env.QORVEL_TEST_MARKS;
const file = process.argv[1];
// Only in a test file the runner started (it sets NODE_TEST_CONTEXT for them): npm, the
// runner itself and the programs a test starts load this too.
const namedLikeATest = (name) => /(^|[._-])(tests?|specs?)([._-]|$)/i.test(name);
if (marks && process.env.NODE_TEST_CONTEXT && file && namedLikeATest(basename(file))) {
  const name = resolve(file);
  appendFileSync(marks, `started ${name}\n`);
  const { after } = await import('node:test');
  after(() => appendFileSync(marks, `finished ${name}\n`));
}
