// The held messages after a fresh read of the conversation's newest page (a catch-up).
import type { Message } from '@shared/records';

export interface Merged {
  /** The page does not meet what is held (more came than a page holds): the list starts anew. */
  whole: boolean;
  /** Held messages before this index stay as they are; `list` takes the place of the rest. */
  from: number;
  list: Message[];
}

const time = (m: Message) => Date.parse(m.createdAt ?? '') || 0;

/**
 * `held`: the list now; `before`: the ids it held when the page was asked for; `page`: the newest
 * page, oldest first; `isRow`: the local rows (sends not sent), which stay. From the first held
 * message the page holds (or that is newer than the page's oldest), the page's messages take the
 * place of the held ones in the page's order; after them stay the local rows and what came while
 * the page was on its way; a held message the page should hold and does not was deleted.
 */
export function mergeNewest(held: readonly Message[], before: ReadonlySet<string>, page: readonly Message[], isRow: (m: Message) => boolean): Merged {
  const inPage = new Set(page.map((m) => m.id));
  const oldest = page.length ? time(page[0]) : Infinity;
  const stays = (m: Message) => isRow(m) || !before.has(m.id);
  let from = held.findIndex((m) => inPage.has(m.id));
  if (from < 0) {
    // Nothing held is in the page: the gap was longer than a page, or everything held was deleted.
    return { whole: true, from: 0, list: [...page, ...held.filter((m) => stays(m) && !inPage.has(m.id))] };
  }
  // Held messages just before the first one the page holds that are newer than its oldest were deleted too.
  while (from > 0 && !isRow(held[from - 1]) && before.has(held[from - 1].id) && time(held[from - 1]) > oldest) from--;
  const list = [...page];
  for (const m of held.slice(from)) if (!inPage.has(m.id) && stays(m)) list.push(m);
  return { whole: false, from, list };
}
