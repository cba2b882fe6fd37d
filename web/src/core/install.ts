// What the core itself registers: its own frame handlers and settings tabs.
import { on } from './dispatcher';
import { requestUpdateCheck } from './update';
import { registerCoreSettingsTabs } from './views/UserSettingsModal';
import { registerCorePaletteSources } from './views/CommandPalette';

export function installCore(): () => void {
  const undo = [on('server.new_release_available', () => requestUpdateCheck()), registerCoreSettingsTabs(), registerCorePaletteSources()];
  return () => undo.reverse().forEach((f) => f());
}
