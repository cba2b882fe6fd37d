import { dict } from '../stores/ui';
import { AVATAR_COLORS, setUserStore, userStore } from '../stores/user';
import { SwatchGroup } from '../ui/primitives';
import { FIELD_CLASS } from './auth-fields';

/** How a new account shows itself: its display name and avatar colour. */
export function RegisterProfile() {
  return (
    <>
      <label class="flex flex-col gap-1 text-sm text-fg-2">
        {dict().displayNameLabel}
        <input
          class={FIELD_CLASS}
          data-testid="auth-display-name"
          value={userStore.authDisplayName}
          onInput={(e) => setUserStore('authDisplayName', e.currentTarget.value)}
        />
      </label>
      <div class="flex flex-col gap-2 text-sm text-fg-2">
        <span>لون الأفاتار</span>
        <SwatchGroup
          label="لون الأفاتار"
          data-testid="auth-avatar-colors"
          options={AVATAR_COLORS}
          value={userStore.authAvatarColor}
          onChange={(color) => setUserStore('authAvatarColor', color)}
          optionLabel={(color) => `لون ${color}`}
          swatchStyle={(color) => ({ 'background-color': color })}
        />
      </div>
    </>
  );
}
