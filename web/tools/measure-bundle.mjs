// Sizes of the built JavaScript: what loads before a call starts, and everything.
//   node tools/measure-bundle.mjs [the built page: dist]
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const dist = process.argv[2] ? resolve(process.argv[2]) : new URL('../dist/', import.meta.url).pathname;
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const initial = new Set([...html.matchAll(/<(?:script[^>]*src|link[^>]*rel="modulepreload"[^>]*href)="\/?([^"]+\.js)"/g)].map((m) => m[1]));
const files = readdirSync(join(dist, 'assets'))
  .filter((f) => f.endsWith('.js'))
  .map((f) => `assets/${f}`);
const size = (f) => {
  const buf = readFileSync(join(dist, f));
  const br = brotliCompressSync(buf, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  return { raw: buf.length, br };
};
const sum = (list) => list.map(size).reduce((a, b) => ({ raw: a.raw + b.raw, br: a.br + b.br }), { raw: 0, br: 0 });
const kb = (n) => `${(n / 1024).toFixed(1)} KiB (${n} B)`;
const init = sum([...initial]);
const all = sum(files);
for (const f of files) {
  const s = size(f);
  console.log(`${initial.has(f) ? 'initial' : 'lazy   '} ${f}: raw ${kb(s.raw)}, brotli ${kb(s.br)}`);
}
console.log(`initial JS: raw ${kb(init.raw)}, brotli ${kb(init.br)}`);
console.log(`total JS:   raw ${kb(all.raw)}, brotli ${kb(all.br)}`);
const limit = 250 * 1000;
if (init.raw > limit) {
  console.error(`initial JavaScript exceeds ${limit} bytes`);
  process.exit(1);
}
