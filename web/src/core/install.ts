// What the core itself registers: its own frame handlers and settings tabs.
import { dropQueuedFrames, on } from './dispatcher';
import { onSessionEnd } from './registry';
import { requestUpdateCheck } from './update';
import { registerCoreSettingsTabs } from './views/user-settings-modal';
import { registerCorePaletteSources } from './views/command-palette';

export function installCore(): () => void {
  const undo = [
    on('server.new_release_available', () => requestUpdateCheck(), { writes: ['core.update'] }),
    // Frames still waiting for their batch belong to the session that received them.
    onSessionEnd(dropQueuedFrames),
    dropQueuedFrames,
    registerCoreSettingsTabs(),
    registerCorePaletteSources(),
  ];
  return () => undo.reverse().forEach((f) => f());
}
