import { Show } from 'solid-js';
import { openUserSettings } from '../../core/auth';
import { setUiStore } from '../../core/stores/ui';
import { Button } from '../../core/ui/primitives';
import { openDmWithUser } from '../friends';

export interface Friendship {
  kind: 'friends' | 'sent' | 'received' | 'none';
  requestId?: string;
}

/** A profile card's buttons: a message and the friendship for another user, editing for the own card. */
export function ProfileActions(props: {
  own: boolean;
  username?: string;
  friendship: Friendship;
  onClose: () => void;
  onAccept: (requestId: string) => void;
  onSendRequest: () => void;
}) {
  return (
    <Show
      when={props.own}
      fallback={
        <>
          <Button
            size="sm"
            variant="primary"
            title="إرسال رسالة خاصة"
            data-testid="profile-dm"
            onclick={() => {
              const u = props.username;
              props.onClose();
              if (u) void openDmWithUser(u);
            }}
          >
            رسالة
          </Button>
          <Show when={props.friendship.kind === 'friends'}>
            <span title="أنتم أصدقاء بالفعل" class="rounded-md bg-ok/20 px-2 py-1 text-sm text-ok">
              أصدقاء
            </span>
          </Show>
          <Show when={props.friendship.kind === 'received'}>
            <Button size="sm" variant="success" onclick={() => props.onAccept(props.friendship.requestId!)}>
              قبول الصداقة
            </Button>
          </Show>
          <Show when={props.friendship.kind === 'sent'}>
            <Button size="sm" disabled>
              تم إرسال الطلب
            </Button>
          </Show>
          <Show when={props.friendship.kind === 'none'}>
            <Button size="sm" data-testid="profile-add-friend" onclick={() => props.onSendRequest()}>
              طلب صداقة
            </Button>
          </Show>
        </>
      }
    >
      <Button
        size="sm"
        variant="primary"
        data-testid="profile-edit"
        onclick={() => {
          props.onClose();
          setUiStore('settingsTab', 'profile');
          openUserSettings();
        }}
      >
        تعديل الملف
      </Button>
    </Show>
  );
}
