/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import solid from 'vite-plugin-solid';
import { fileURLToPath } from 'node:url';
import deploy from '../config/deploy.json';
import { CLIENT_VERSION } from '../shared/project';
import { gifLibrary } from './tools/gif-library.mjs';

// The engine (Chromium 102) loads the WOFF2 fonts; the font packages' WOFF
// fallbacks would only be embedded and never requested.
function woff2Only(): Plugin {
  return {
    name: 'qorvel-woff2-only',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]@fontsource[\\/].*\.css$/.test(id)) return null;
      return { code: code.replace(/,\s*url\([^)]*\.woff\)\s*format\(['"]woff['"]\)/g, ''), map: null };
    },
  };
}

export default defineConfig({
  plugins: [woff2Only(), solid(), gifLibrary()],
  define: {
    __QORVEL_DEPLOY__: JSON.stringify(deploy),
    __QORVEL_VERSION__: JSON.stringify(CLIENT_VERSION),
  },
  resolve: {
    alias: { '@shared': fileURLToPath(new URL('../shared', import.meta.url)) },
  },
  build: {
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The media library is its own chunk, loaded only when a call starts.
    chunkSizeWarningLimit: 700,
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    setupFiles: ['src/test/run-guards.ts', 'src/test/setup.ts'],
  },
});
