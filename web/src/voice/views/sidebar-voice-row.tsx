import type { ChannelRowProps } from '../../community/extensions';
import { navStore } from '../../community/nav';
import { connectedChannelId, voiceStore } from '../voice';
import { VoiceChannelRow } from './voice-channel-row';

/** The row as the community sidebar shows it: selection and call state from here. */
export function SidebarVoiceRow(props: ChannelRowProps) {
  return (
    <VoiceChannelRow
      {...props}
      isSelected={voiceStore.stageChannelId === props.chan.id && navStore.activeChannelKind === 'voice'}
      isConnected={connectedChannelId() === props.chan.id}
      isConnecting={voiceStore.connectingChannelId === props.chan.id}
    />
  );
}
