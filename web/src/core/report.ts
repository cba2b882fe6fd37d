// The one way failures of the app's actions are told. An action notes where it began (the
// session, and the place it was asked in when the feature has places: a conversation, a server);
// its failure is told only while both still hold, so a late answer says nothing to the next
// account or in a place opened since.
import { apiClient, SessionEndedError } from './api';
import { errorText } from './native';
import { notify } from './stores/notifications';
import { setUiStore } from './stores/ui';

export const TEXT_FAILED_TITLE = 'تعذّر إكمال العملية';
export const TEXT_BAD_REPLY = 'ردّ غير متوقع من الخادم.';

/** Where an action began. */
export interface Asked {
  /** The session it began in (`apiClient.getSessionEpoch()`). */
  readonly epoch: number;
  /** Whether the place it was asked in is still the one shown; none: the whole app. */
  readonly here?: () => boolean;
}

/** Where an action begins: this session, and the place for which `here` holds while it is shown. */
export function askedHere(here?: () => boolean): Asked {
  return here ? { epoch: apiClient.getSessionEpoch(), here } : { epoch: apiClient.getSessionEpoch() };
}

/** The session the action began in is still the one signed in. */
export function inSession(from: Asked): boolean {
  return from.epoch === apiClient.getSessionEpoch();
}

/** The action's session and place are still the ones shown: its answer may still be told. */
export function stillAsked(from: Asked): boolean {
  return inSession(from) && (!from.here || from.here());
}

/** How a failure is told, besides the console. */
export interface Telling {
  /** The feature's own line where the action was asked (the chat's error line, the friends view's). */
  line?: (text: string) => void;
  /**
   * The place is not shown now (same session): the feature keeps the text for the place, to show
   * when it is shown again. Without it, nothing is told.
   */
  keep?: (text: string) => void;
  /** Also the error line of the dialogs (`uiStore.errorMessage`); true unless `line` is given. */
  dialogs?: boolean;
  /** Also a toast: for actions whose place may show no dialog. */
  toast?: boolean;
}

/**
 * Tells a failure of an action that began at `from`, in its session and where it was asked only.
 * Returns whether it was told there.
 */
export function reportFailure(from: Asked, err: unknown, how: Telling = {}): boolean {
  if (!inSession(from) || err instanceof SessionEndedError) {
    console.warn('a failure of an ended session is not told:', err);
    return false;
  }
  const text = errorText(err);
  if (from.here && !from.here()) {
    if (how.keep) how.keep(text);
    else console.warn('a failure of a place left is not told:', err);
    return false;
  }
  how.line?.(text);
  if (how.dialogs ?? !how.line) setUiStore('errorMessage', text);
  if (how.toast) notify(TEXT_FAILED_TITLE, text);
  return true;
}
