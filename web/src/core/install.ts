// What the core itself registers: its own frame handlers and settings tabs.
import { on } from './dispatcher';
import { requestUpdateCheck } from './update';
import { registerCoreSettingsTabs } from './views/user-settings-modal';
import { registerCorePaletteSources } from './views/command-palette';

export function installCore(): () => void {
  const undo = [on('server.new_release_available', () => requestUpdateCheck()), registerCoreSettingsTabs(), registerCorePaletteSources()];
  return () => undo.reverse().forEach((f) => f());
}
