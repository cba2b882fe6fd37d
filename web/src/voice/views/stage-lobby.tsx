import { Volume2 } from '../../core/ui/icons';
import { userStore } from '../../core/stores/user';
import { Avatar, Button } from '../../core/ui/primitives';
import { joinVoiceChannel, stageChannel, voiceStore } from '../voice';
import { TextChatButton } from './text-chat-button';
import { VoiceNotice } from './voice-notice';

/** The stage of a voice channel whose room this client is not in: its name and the way in. */
export function StageLobby() {
  return (
    <>
      <header class="flex items-center gap-2 border-b border-line px-4 py-2">
        <Volume2 size={16} class="text-fg-3" />
        <span class="font-semibold" dir="auto">
          {stageChannel()?.name || 'الغرفة الصوتية'}
        </span>
        <span class="flex-1" />
        <TextChatButton />
      </header>
      <VoiceNotice />
      <div class="flex flex-1 flex-col items-center justify-center gap-3">
        <div class="flex items-center gap-2">
          <Avatar size="xl" src={userStore.currentUser?.avatarColor} name={userStore.currentUser?.displayName || userStore.currentUser?.username} />
          <Volume2 size={28} class="text-fg-3" />
        </div>
        <h2 class="text-xl font-semibold" dir="auto">
          {stageChannel()?.name || 'الغرفة الصوتية'}
        </h2>
        <p class="text-sm text-fg-3">الغرفة الصوتية جاهزة للمحادثات ومشاركة الشاشات</p>
        <Button
          variant="success"
          data-testid="stage-join"
          loading={voiceStore.connectingChannelId === voiceStore.stageChannelId}
          onclick={() => void joinVoiceChannel(voiceStore.stageChannelId)}
        >
          دخول الغرفة الصوتية
        </Button>
      </div>
    </>
  );
}
