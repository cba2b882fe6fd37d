import { badRequest, forbidden, notFound } from '../errors.ts';
import { hashPassword, verifyPassword } from '../passwords.ts';
import { noContent } from '../router.ts';
import type { Area } from '../area.ts';
import type { Service } from '../service.ts';
import { ownUser, publicUser, type NewUser, type UserRecord } from '../store.ts';
import { isAvatarValue, object, optionalString, requiredString } from '../validate.ts';
import { checkNewPassword } from './auth.ts';

// An avatar may be an image data URL (a 180 by 180 picture or an animated GIF).
const MAX_AVATAR = 6 * 1024 * 1024;

function changePassword(user: UserRecord, current: string | undefined, next: string): void {
  if (!current || !verifyPassword(current, user.passwordHash)) {
    throw forbidden('invalid_current_password', 'كلمة المرور الحالية غير صحيحة.');
  }
  checkNewPassword(next);
  user.passwordHash = hashPassword(next);
}

function announce(svc: Service, user: UserRecord): void {
  svc.hub.broadcast('server.user_profile_updated', { user: publicUser(user) }, svc.hub.peers(user.id));
}

export const users: Area = {
  name: 'users',
  install(svc) {
    svc.router.add(
      { method: 'GET', path: '/api/v1/users/me', auth: true, handler: ({ user }) => ownUser(user!) },
      {
        method: 'PATCH',
        path: '/api/v1/users/me',
        auth: true,
        handler: ({ user, body }) => {
          const u = user!;
          const f = object(body);
          const displayName = optionalString(f, 'displayName', 64)?.trim();
          const avatarColor = optionalString(f, 'avatarColor', MAX_AVATAR)?.trim();
          const bannerColor = optionalString(f, 'bannerColor', 512);
          const bio = optionalString(f, 'bio', 1000);
          const customStatus = optionalString(f, 'customStatus', 128);
          const currentPassword = optionalString(f, 'currentPassword', 256);
          const newPassword = optionalString(f, 'newPassword', 256);
          if (avatarColor && !isAvatarValue(avatarColor)) {
            throw badRequest('invalid_avatar', 'الأفاتار يجب أن يكون لوناً أو صورة.');
          }
          // Validate everything before changing anything.
          if (newPassword) changePassword(u, currentPassword, newPassword);
          if (displayName) u.displayName = displayName;
          if (avatarColor) u.avatarColor = avatarColor;
          if (bannerColor !== undefined) u.bannerColor = bannerColor;
          if (bio !== undefined) u.bio = bio;
          if (customStatus !== undefined) u.customStatus = customStatus;
          announce(svc, u);
          return ownUser(u);
        },
      },
      {
        method: 'DELETE',
        path: '/api/v1/users/me',
        auth: true,
        handler: ({ user }) => {
          svc.deleteUser(user!.id);
          return noContent();
        },
      },
      {
        method: 'POST',
        path: '/api/v1/users/me/password',
        auth: true,
        handler: ({ user, body }) => {
          const f = object(body);
          changePassword(user!, optionalString(f, 'currentPassword', 256), requiredString(f, 'newPassword', 256));
          return noContent();
        },
      },
      {
        method: 'GET',
        path: '/api/v1/users/:idOrName/profile',
        auth: true,
        handler: ({ params }) => {
          const found = svc.store.findUser(params.idOrName);
          if (!found) throw notFound('المستخدم غير موجود.');
          return publicUser(found);
        },
      },
    );

    // Seeds accounts; each comes back with a signed-in session for tests that skip the sign-in form.
    svc.addSeeder('users', (_svc, data) => {
      if (!Array.isArray(data)) throw badRequest('invalid_seed', '"users" must be a list');
      return data.map((entry) => {
        const f = object(entry, 'A seeded user');
        const input: NewUser = {
          username: requiredString(f, 'username', 64),
          password: requiredString(f, 'password', 256),
          displayName: optionalString(f, 'displayName', 64),
          avatarColor: optionalString(f, 'avatarColor', MAX_AVATAR),
          bannerColor: optionalString(f, 'bannerColor', 512),
          bio: optionalString(f, 'bio', 1000),
          customStatus: optionalString(f, 'customStatus', 128),
          email: optionalString(f, 'email', 256),
        };
        if (svc.store.userByName(input.username)) throw badRequest('username_taken', `"${input.username}" exists`);
        const user = svc.store.createUser(input);
        return { user: ownUser(user), ...svc.store.issueSession(user.id) };
      });
    });
  },
};
