import { ApiError, badRequest, conflict, unauthorized } from '../errors.ts';
import { verifyPassword } from '../passwords.ts';
import { noContent, reply } from '../router.ts';
import type { Area } from '../area.ts';
import type { Service } from '../service.ts';
import { ownUser, type UserRecord } from '../store.ts';
import { ageFromBirthDate, isAvatarValue, object, optionalBool, optionalString, requiredString } from '../validate.ts';

export const MINIMUM_AGE = 16;
const ADULT_AGE = 18;
const USERNAME = /^[A-Za-z0-9_.-]{3,32}$/;
export const MIN_PASSWORD = 8;
const MAX_PASSWORD = 256;

export function checkNewPassword(password: string): void {
  if (password.length < MIN_PASSWORD) {
    throw badRequest('weak_password', `كلمة المرور يجب أن تكون ${MIN_PASSWORD} أحرف على الأقل.`);
  }
}

function session(svc: Service, user: UserRecord) {
  return { ...svc.store.issueSession(user.id), user: ownUser(user) };
}

export const auth: Area = {
  name: 'auth',
  install(svc) {
    svc.router.add(
      {
        method: 'POST',
        path: '/api/v1/auth/register',
        handler: ({ body }) => {
          const f = object(body);
          const username = requiredString(f, 'username', 64).trim();
          if (!USERNAME.test(username)) {
            throw badRequest('invalid_username', 'اسم المستخدم يجب أن يكون من 3 إلى 32 حرفاً لاتينياً أو رقماً أو _ . -');
          }
          const password = requiredString(f, 'password', MAX_PASSWORD);
          checkNewPassword(password);
          const displayName = optionalString(f, 'displayName', 64)?.trim() || username;
          const avatarColor = optionalString(f, 'avatarColor', 16) || '#3B82F6';
          if (!isAvatarValue(avatarColor) || !avatarColor.startsWith('#')) {
            throw badRequest('invalid_field', '"avatarColor" must be a colour #RRGGBB');
          }
          if (optionalBool(f, 'termsAccepted') !== true || optionalBool(f, 'privacyAccepted') !== true) {
            throw badRequest('consent_required', 'يجب الموافقة على شروط الاستخدام وسياسة الخصوصية.');
          }
          const birthDate = optionalString(f, 'birthDate', 10)?.trim() || null;
          const ageConfirmed = optionalBool(f, 'ageConfirmed') === true;
          if (birthDate !== null) {
            const age = ageFromBirthDate(birthDate);
            if (age === null) throw badRequest('invalid_birth_date', 'تاريخ الميلاد غير صالح.');
            if (age < MINIMUM_AGE) throw forbiddenAge();
            if (age < ADULT_AGE && optionalBool(f, 'parentalConsentConfirmed') !== true) {
              throw badRequest('parental_consent_required', 'يلزم إقرار موافقة ولي الأمر لمن هم بين 16 و17 عاماً.');
            }
          } else if (!ageConfirmed) {
            throw forbiddenAge();
          }
          if (svc.store.userByName(username)) throw conflict('username_taken', 'اسم المستخدم مستخدم مسبقاً.');
          const user = svc.store.createUser({ username, password, displayName, avatarColor, birthDate });
          return reply(201, session(svc, user));
        },
      },
      {
        method: 'POST',
        path: '/api/v1/auth/login',
        handler: ({ body }) => {
          const f = object(body);
          const username = requiredString(f, 'username', 64);
          const password = requiredString(f, 'password', MAX_PASSWORD);
          const user = svc.store.userByName(username);
          if (!user || !verifyPassword(password, user.passwordHash)) {
            throw unauthorized('invalid_credentials', 'اسم المستخدم أو كلمة المرور غير صحيحة.');
          }
          return session(svc, user);
        },
      },
      {
        method: 'POST',
        path: '/api/v1/auth/refresh',
        handler: ({ body }) => {
          const f = object(body);
          const token = optionalString(f, 'refreshToken', 512) ?? '';
          if (token === '') throw badRequest('missing_field', '"refreshToken" is required');
          const out = svc.store.rotate(token);
          if (!out.ok) {
            const codes = { unknown: 'invalid_refresh_token', expired: 'refresh_token_expired', reused: 'refresh_token_reused' };
            throw unauthorized(codes[out.reason], 'انتهت الجلسة، يرجى تسجيل الدخول مجدداً.');
          }
          const user = svc.store.users.get(out.userId)!;
          return { ...out.tokens, user: ownUser(user) };
        },
      },
      {
        // No bearer needed: the refresh token names the session to end. Unknown tokens succeed too.
        method: 'POST',
        path: '/api/v1/auth/logout',
        handler: ({ body }) => {
          const f = body === undefined ? {} : object(body);
          const token = optionalString(f, 'refreshToken', 512) ?? '';
          if (token) svc.store.revokeByRefresh(token);
          return noContent();
        },
      },
      {
        method: 'POST',
        path: '/api/v1/auth/logout-all',
        auth: true,
        handler: ({ user }) => {
          svc.store.revokeUser(user!.id);
          svc.hub.close(1000, 'Signed out everywhere', { userIds: [user!.id] });
          return noContent();
        },
      },
    );
  },
};

function forbiddenAge(): ApiError {
  return new ApiError(403, 'age_requirement', `يجب أن يكون عمرك ${MINIMUM_AGE} عاماً أو أكثر.`);
}
