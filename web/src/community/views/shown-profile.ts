// What a profile card shows: the record it was opened with, the service's fresher values, and for the
// own card the values being edited in the settings dialog and the local copies.
import { createEffect, createMemo, createSignal, on } from 'solid-js';
import type { User } from '@shared/records';
import { apiClient } from '../../core/api';
import {
  BANNER_KEY,
  BIO_KEY,
  DEFAULT_BANNER,
  DEFAULT_BIO,
  DEFAULT_STATUS,
  readLocalCopy,
  setUserStore,
  STATUS_KEY,
  userStore,
  type ProfileEditValues,
} from '../../core/stores/user';
import { loadFriends } from '../friends';
import { communityEndpoints } from '../api';
import type { ProfileLike } from '../dialogs';

const sameName = (a?: string, b?: string) => !!a && !!b && a.toLowerCase() === b.toLowerCase();
/** The same user: by id when both carry one, else by username ignoring case. */
export function matches(u: { id?: string; username?: string } | undefined, p: ProfileLike): boolean {
  if (!u) return false;
  const pid = (p.id ?? p.userId) as string | undefined;
  if (u.id && pid) return u.id === pid;
  return sameName(u.username, p.username);
}

/** An edit field's value when the settings dialog holds it changed since it opened; else nothing. */
function unsaved(field: keyof ProfileEditValues, value: string): string | undefined {
  const opened = userStore.editOpenedWith;
  return opened && value !== opened[field] ? value : undefined;
}

/**
 * The card of `record` (`own`: the signed-in user's): the record with the service's values once
 * fetched, or the own values. A profile opened (`opened` gives its record, null while closed) is
 * fetched once; an answer for an earlier one, or from an earlier session, is dropped.
 */
export function createShownProfile(record: () => ProfileLike | null, own: () => boolean, opened: () => ProfileLike | null) {
  const [fetched, setFetched] = createSignal<User | null>(null);
  let token = 0;
  createEffect(
    on(
      opened,
      (r) => {
        const mine = ++token;
        setFetched(null);
        if (!r) return;
        const id = (r.id ?? r.userId) as string | undefined;
        void loadFriends();
        if (!id) return;
        const epoch = apiClient.getSessionEpoch();
        communityEndpoints
          .getUserProfile(id)
          .then((u) => {
            if (mine !== token || apiClient.getSessionEpoch() !== epoch || !u || typeof u !== 'object') return;
            if (!(u.id === id || sameName(u.username, r.username))) return;
            setFetched(u);
            // The service's values win over the local copies; nothing is written back to the service.
            const me = userStore.currentUser;
            if (me && u.id === me.id) setUserStore('currentUser', { ...me, ...u });
          })
          .catch(() => {});
      },
      { defer: false },
    ),
  );

  const shown = createMemo(() => {
    const r = record();
    if (!r) return null;
    if (own()) {
      const me = userStore.currentUser!;
      const u = userStore;
      const first = (...v: Array<string | undefined | null>) => v.find((x) => typeof x === 'string' && x !== '') ?? undefined;
      return {
        ...r,
        ...me,
        displayName: first(me.displayName, unsaved('displayName', u.editDisplayName), r.displayName),
        avatarColor: first(me.avatarColor, unsaved('avatar', u.editAvatarValue), r.avatarColor),
        bannerColor: first(unsaved('banner', u.editBannerGradient), me.bannerColor, readLocalCopy(BANNER_KEY, me.id), r.bannerColor, DEFAULT_BANNER),
        bio: first(unsaved('bio', u.editBioStatus), me.bio, readLocalCopy(BIO_KEY, me.id), r.bio, DEFAULT_BIO),
        customStatus: first(unsaved('status', u.editCustomStatus), me.customStatus, readLocalCopy(STATUS_KEY, me.id), r.customStatus, DEFAULT_STATUS),
      } as ProfileLike;
    }
    const f = fetched();
    if (!f) return r;
    const pick = (key: 'displayName' | 'avatarColor' | 'bannerColor' | 'bio' | 'customStatus') => (f[key] ? f[key] : r[key]);
    return {
      ...r,
      displayName: pick('displayName'),
      avatarColor: pick('avatarColor'),
      bannerColor: pick('bannerColor'),
      bio: pick('bio'),
      customStatus: pick('customStatus'),
    } as ProfileLike;
  });
  return shown;
}
