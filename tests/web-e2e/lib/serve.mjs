// Serves the built page on 127.0.0.1, pointing its configured service origin at the test's service.
// Usage: node serve.mjs <root> <service origin> <port file> [lifetime seconds]
import { createServer } from 'node:http';
import { readFile, writeFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const [root, serviceOrigin, portFile, lifetime = '900'] = process.argv.slice(2);
if (!root || !serviceOrigin || !portFile) {
  console.error('usage: serve.mjs <root> <service origin> <port file> [lifetime seconds]');
  process.exit(2);
}
const base = resolve(root);
const target = new URL(serviceOrigin).host;

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.gif': 'image/gif',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.ico': 'image/x-icon',
};
const REWRITTEN = new Set(['.html', '.js', '.css']);

const server = createServer(async (req, res) => {
  let path;
  try {
    path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
  } catch {
    res.writeHead(400).end();
    return;
  }
  let file = normalize(join(base, path));
  if (file !== base && !file.startsWith(base + sep)) {
    res.writeHead(403).end();
    return;
  }
  if (file === base || path.endsWith('/')) file = join(base, 'index.html');
  try {
    let data = await readFile(file);
    const ext = extname(file);
    if (REWRITTEN.has(ext)) data = Buffer.from(data.toString('utf8').replaceAll('127.0.0.1:8080', target));
    res.writeHead(200, { 'Content-Type': TYPES[ext] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(data);
  } catch {
    res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
  }
});

server.listen(0, '127.0.0.1', async () => {
  await writeFile(portFile, String(server.address().port));
});
const stop = () => server.close(() => process.exit(0));
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
setTimeout(stop, Number(lifetime) * 1000).unref();
