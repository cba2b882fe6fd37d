// The held messages after a fresh read of the conversation's newest page (on opening it, and after
// the socket was away). The page is what the service holds now, in its order: what was held when it
// was asked for and is not in it was deleted meanwhile, or is older than the page and cannot be
// checked against it, so it goes (the list pages on from the page's cursor). Messages are matched
// by id only; their times are never compared.
import type { Message } from '@shared/records';

/**
 * `page`: the newest page, oldest first; `held`: the list now; `before`: the ids it held when the
 * page was asked for; `isRow`: the local rows (sends not sent), which stay. The page's messages
 * come first, then, in their held order, the rows and what came while the page was on its way
 * (messages received, send answers) that the page does not hold.
 */
export function restartFrom(page: readonly Message[], held: readonly Message[], before: ReadonlySet<string>, isRow: (m: Message) => boolean): Message[] {
  const inPage = new Set(page.map((m) => m.id));
  const list = [...page];
  for (const m of held) if (!inPage.has(m.id) && (isRow(m) || !before.has(m.id))) list.push(m);
  return list;
}
