import { render } from 'solid-js/web';
import '@fontsource/ibm-plex-sans-arabic/arabic-400.css';
import '@fontsource/ibm-plex-sans-arabic/arabic-500.css';
import '@fontsource/ibm-plex-sans-arabic/arabic-600.css';
import '@fontsource/ibm-plex-sans-arabic/arabic-700.css';
import '@fontsource/ibm-plex-sans-arabic/latin-400.css';
import '@fontsource/ibm-plex-sans-arabic/latin-500.css';
import '@fontsource/ibm-plex-sans-arabic/latin-600.css';
import '@fontsource/ibm-plex-sans-arabic/latin-700.css';
import '@fontsource/ibm-plex-sans-arabic/latin-ext-400.css';
import '@fontsource/ibm-plex-sans-arabic/latin-ext-500.css';
import '@fontsource/ibm-plex-sans-arabic/latin-ext-600.css';
import '@fontsource/ibm-plex-sans-arabic/latin-ext-700.css';
import './index.css';
import { installInputGuard } from './core/guard';
import { isOverlayRoute } from './core/api';
import { loadSavedSession } from './core/auth';
import { UPGRADE_EVENT } from './core/config';
import { requestUpdateCheck } from './core/update';
import Router from './core/views/router';
import { installFeatures } from './features';

installInputGuard();
installFeatures();
if (!isOverlayRoute()) {
  loadSavedSession();
  window.addEventListener(UPGRADE_EVENT, requestUpdateCheck);
}

function showFatal(err: unknown): void {
  console.error(err);
  const box = document.createElement('div');
  box.setAttribute('dir', 'ltr');
  box.style.cssText =
    'position:fixed;inset:0;padding:24px;font-family:monospace;background:#111214;color:#e5484d;overflow:auto;white-space:pre-wrap;z-index:2147483647';
  const h = document.createElement('h1');
  h.textContent = 'FATAL STARTUP ERROR';
  const msg = document.createElement('p');
  msg.textContent = err instanceof Error ? err.message : String(err);
  const stack = document.createElement('pre');
  stack.textContent = err instanceof Error && err.stack ? err.stack : '';
  box.append(h, msg, stack);
  document.body.replaceChildren(box);
}

try {
  const root = document.getElementById('app');
  if (!root) throw new Error('Root #app element not found in index.html');
  render(() => <Router />, root);
} catch (err) {
  showFatal(err);
}
