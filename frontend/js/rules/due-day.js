// When a card is due, one rule for the adaptive session, the statistics and every count beyond the
// fixed ladder's own: a card whose interval is a day or more is due from the start of its due day,
// a card in its minute steps at its exact time, and a card never answered is new, counted apart.
// The learner's day starts at 04:00 local time, so answers given late in the evening, past
// midnight, still belong to that evening's day. A card answered at 09:00:40 is due from 04:00 of its
// due day, so a session at 09:00 takes it, also on a day whose clocks went forward.
// Provides: DAY_MS, DAY_START_HOUR, LATEST_MOMENT_MS, isMomentMs, usableDueSeconds, localOffsetMin,
//   learnerClockMs, learnerDayNumber, learnerDayStartMs, isNewCard, dueMomentMs, isDueNow,
//   dueDayIndex, dueCounts, nextDueMs, dueFromEarlierDay.
// Uses: schedule.js (INTERVALS, storedLevel), session.js (dueOf).
// Pure rules: callers pass the time in (ms since the epoch unless named in seconds). Where no UTC
// offset is given, the local time of the machine that runs them is the learner's.

const DAY_MS = 86400000;
const DAY_START_HOUR = 4;
const _DAY_START_MS = DAY_START_HOUR * 3600000;
// The first ladder level whose interval is a day or more: from there a card is due by the day.
const _DAY_LEVEL = INTERVALS.findIndex((seconds) => seconds >= DAY_MS / 1000);
// The moments the rules take (ms): from 1970 to well within what a Date can hold (8.64e15), so that
// a day's shift and the longest interval (a hundred years) added to one still make a Date.
const LATEST_MOMENT_MS = 8e15;

// Minutes east of UTC in force here at `ms` (what a review row without its own offset is read with).
function localOffsetMin(ms) {
  // 0 minus, not a unary minus: UTC itself is +0, never -0.
  const offset = 0 - new Date(ms).getTimezoneOffset();
  return Number.isFinite(offset) ? offset : 0;
}

// `ms` moved so that its UTC calendar date is the learner's day at that moment (UTC offset
// `offsetMin`, a day from 04:00 to 04:00): whatever counts days by UTC dates counts the learner's.
function learnerClockMs(ms, offsetMin = localOffsetMin(ms)) {
  return ms + offsetMin * 60000 - _DAY_START_MS;
}

// The learner's day at `ms` as a number (days since 1970-01-01), at `offsetMin` or the local offset.
function learnerDayNumber(ms, offsetMin = localOffsetMin(ms)) {
  return Math.floor(learnerClockMs(ms, offsetMin) / DAY_MS);
}

// 04:00 local time on the day numbered `day`, in ms.
function learnerDayStartMs(day) {
  const date = new Date(day * DAY_MS);
  return new Date(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate(), DAY_START_HOUR).getTime();
}

// A moment the rules can take: from 1970 to LATEST_MOMENT_MS.
function isMomentMs(value) {
  return typeof value === 'number' && value >= 0 && value <= LATEST_MOMENT_MS;
}

// A card's due time (whole seconds, as the store keeps it) as the rules can use it: one that is no
// such moment counts as 0.
function usableDueSeconds(item) {
  const due = dueOf(item);
  return isMomentMs(due * 1000) ? due : 0;
}

function _dueMs(item) {
  return usableDueSeconds(item) * 1000;
}

// Never answered in this mode (and no due time from the deck file).
function isNewCard(item) {
  return storedLevel(item) === 0 && dueOf(item) === 0;
}

// The moment the card becomes due (ms), or null for a new card.
function dueMomentMs(item) {
  if (isNewCard(item)) return null;
  const due = _dueMs(item);
  return storedLevel(item) >= _DAY_LEVEL ? learnerDayStartMs(learnerDayNumber(due)) : due;
}

function isDueNow(item, nowMs) {
  const moment = dueMomentMs(item);
  return moment !== null && moment <= nowMs;
}

// Days from the learner's today to the card's due day: 0 today, negative when overdue; null for a
// new card.
function dueDayIndex(item, nowMs) {
  if (isNewCard(item)) return null;
  return learnerDayNumber(_dueMs(item)) - learnerDayNumber(nowMs);
}

// A deck's cards in one mode, counted as the overview and the statistics show them: { dueToday (due
// by the end of the learner's today, overdue included), newCards }. `items` are the deck's card items
// (word → item); `progress` is the mode's progress map (word → entry), whose entry stands in for the
// deck file's own lvl and next where there is one (null when the items already carry their progress).
function dueCounts(items, progress, nowMs) {
  let dueToday = 0;
  let newCards = 0;
  for (const word of Object.keys(items || {})) {
    const entry = progress && Object.prototype.hasOwnProperty.call(progress, word) ? progress[word] : null;
    const card = entry !== null && typeof entry === 'object' ? entry : items[word];
    if (isNewCard(card)) newCards++;
    else if (dueDayIndex(card, nowMs) <= 0) dueToday++;
  }
  return { dueToday: dueToday, newCards: newCards };
}

// The earliest moment (ms) a card of `items` becomes due, null when every card is new.
function nextDueMs(items) {
  let earliest = null;
  for (const item of Object.values(items || {})) {
    const moment = dueMomentMs(item);
    if (moment !== null && (earliest === null || moment < earliest)) earliest = moment;
  }
  return earliest;
}

// Whether a logged answer ({ at (ms), levelBefore, dueBefore (s), utcOffsetMin }) was given to a card
// that had been due since an earlier day of the learner's: a review, not a step within one day.
function dueFromEarlierDay(review) {
  const before = { lvl: review.levelBefore, next: review.dueBefore };
  if (isNewCard(before)) return false;
  const offset = Number.isInteger(review.utcOffsetMin) ? review.utcOffsetMin : localOffsetMin(review.at);
  return learnerDayNumber(_dueMs(before), offset) < learnerDayNumber(review.at, offset);
}
