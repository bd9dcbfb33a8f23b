// What is due, in words: the line under each deck's title on the overview (the cards due today and
// the new ones, or when the next review is) and the moment of a deck's next review, which the
// finished screen says too. What counts as due is the one due rule's (rules/due-day.js).
// Provides: dueWhenText, deckDueFigures, deckDueLineHtml.
// Uses: rules/due-day.js (learnerDayNumber, dueCounts, nextDueMs), i18n.js (__, __format, __plural,
//   localeFormatter), router.js (escapeHtml).

// Up to this many days ahead a review is said as a distance ("tomorrow", "in 3 days"), later as a date.
const DUE_RELATIVE_DAYS = 6;

// When the review at `ms` is, seen at `nowMs`: "now", "today at 14:30", "tomorrow", "in 3 days" or
// a date, in the UI language. Days are the learner's (04:00 to 04:00).
function dueWhenText(ms, nowMs) {
  if (ms <= nowMs) return __('page.decks.due_now');
  const days = learnerDayNumber(ms) - learnerDayNumber(nowMs);
  if (days <= 0) return __format('page.decks.due_today_at', { time: localeFormatter('DateTimeFormat', { timeStyle: 'short' }).format(ms) });
  if (days <= DUE_RELATIVE_DAYS) return localeFormatter('RelativeTimeFormat', { numeric: 'auto' }).format(days, 'day');
  const sameYear = new Date(ms).getFullYear() === new Date(nowMs).getFullYear();
  const date = sameYear ? { weekday: 'short', day: 'numeric', month: 'short' } : { day: 'numeric', month: 'short', year: 'numeric' };
  return localeFormatter('DateTimeFormat', date).format(ms);
}

// A deck's cards in one mode as the overview counts them: { words, dueToday, newCards, nextDue (ms,
// null when every card is new) }. `cards` maps each word to its progress entry, or to its card item
// where it has none.
function deckDueFigures(cards, nowMs) {
  const counts = dueCounts(cards, null, nowMs);
  return { words: Object.keys(cards).length, dueToday: counts.dueToday, newCards: counts.newCards, nextDue: nextDueMs(cards) };
}

// The overview's line: what is due today, else when the next review is; then the new cards. Empty
// for a deck without cards.
function deckDueLineHtml(figures, nowMs) {
  if (!figures || figures.words === 0) return '';
  const parts = [];
  if (figures.dueToday > 0) {
    parts.push(`<span class="deck-due-today">${escapeHtml(__plural('page.decks.due_today', figures.dueToday))}</span>`);
  } else if (figures.nextDue !== null) {
    parts.push(`<span class="deck-due-next">${escapeHtml(__format('page.trainer.next_due', { when: dueWhenText(figures.nextDue, nowMs) }))}</span>`);
  }
  if (figures.newCards > 0) parts.push(`<span class="deck-due-new">${escapeHtml(__plural('page.decks.new_cards', figures.newCards))}</span>`);
  return parts.join('<span class="deck-due-gap" aria-hidden="true"> · </span>');
}
