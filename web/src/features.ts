// The app's composition: the core and the features it is built of, in the order they register.
import { installCore } from './core/install';
import { installCommunity } from './community/install';
import { installChat } from './chat/install';
import { installVoice } from './voice/install';

export function installFeatures(): () => void {
  const undo = [installCore(), installCommunity(), installChat(), installVoice()];
  return () => undo.reverse().forEach((f) => f());
}
