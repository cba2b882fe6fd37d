import { configFromEnv } from './config.ts';
import { Service } from './service.ts';

const config = configFromEnv(process.env);
const svc = new Service(config);
const port = await svc.listen();
console.log(`devservice listening on http://${config.host}:${port} (minimum client version ${config.minClientVersion})`);

const portFile = process.env.DEVSERVICE_PORT_FILE;
if (portFile) {
  const { writeFileSync } = await import('node:fs');
  writeFileSync(portFile, String(port));
}

let stopping = false;
async function stop(reason: string): Promise<void> {
  if (stopping) return;
  stopping = true;
  console.log(`devservice stopping (${reason})`);
  await svc.close();
  process.exit(0);
}
process.on('SIGINT', () => void stop('SIGINT'));
process.on('SIGTERM', () => void stop('SIGTERM'));
if (config.lifetimeMs !== null) setTimeout(() => void stop('lifetime over'), config.lifetimeMs).unref();
