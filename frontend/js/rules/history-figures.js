// Figures over time from the review log and the progress document, for the statistics pages: the
// answers of each local calendar day, the longest run of days with answers (UTC days, as the streak
// badge counts them), the reviews that fall due on each of the coming days, and the share of right
// answers; and the retention each schedule gives: the share right of the first answers in a session
// to cards due from an earlier day (see isRetentionReview), apart for the adaptive schedule (answers
// that left a memory in the log) and the fixed steps. The log is first summed up by day (dayFigures; the desktop host answers the same
// shape from its own query, so a year of reviews never crosses the bridge one by one). Plain
// functions without the page; times in ms since the epoch unless named in seconds.
// Provides: localDayKey, isRetentionReview, dayFigures, calendarDays, longestRunOfDays, dueForecast,
//   rightShare, retentionShare.
// Uses: schedule.js (INTERVALS, storedLevel), session.js (dueOf), due-day.js (DAY_MS, dueDayIndex,
//   learnerDayNumber, localOffsetMin).

function _pad(n) {
  return String(n).padStart(2, '0');
}

// "2026-03-29" for any moment of that day where the page runs.
function localDayKey(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${_pad(d.getMonth() + 1)}-${_pad(d.getDate())}`;
}

// The first level whose interval is a day or more: such a card is due from the start of its due day.
const _DAY_INTERVAL_LEVEL = INTERVALS.findIndex((seconds) => seconds >= DAY_MS / 1000);

// Whether a logged answer ({ at (ms), levelBefore, dueBefore (s), utcOffsetMin }) is a review in the
// retention's sense: the card was on an interval of a day or more, given on an earlier day, and was
// due when answered (its due day, 04:00 to 04:00, not after the day of the answer, at the answer's
// UTC offset, else this machine's then). Steps within a day, also one left over from yesterday, and
// cards answered before they were due are not what the desired retention schedules.
function isRetentionReview(review) {
  const before = { lvl: review.levelBefore, next: review.dueBefore };
  if (storedLevel(before) < _DAY_INTERVAL_LEVEL) return false;
  const offset = Number.isInteger(review.utcOffsetMin) ? review.utcOffsetMin : localOffsetMin(review.at);
  return learnerDayNumber(dueOf(before) * 1000, offset) <= learnerDayNumber(review.at, offset);
}

// The counted reviews (not undone, of `mode`, of a word in `words`, a Set, or every word for null),
// summed up: days maps a local day key to { answers, right, ms, first, firstRight, dueAdaptive,
// dueAdaptiveRight, dueFixed, dueFixedRight } (ms: the time the learner took; first: a card's first
// answer in its session; due…: first answers that are reviews in the retention's sense, by schedule); utcDays
// lists the UTC day numbers (ms / DAY_MS) with answers, in order; total counts them all.
function dayFigures(reviews, mode, words) {
  const days = {};
  const utc = new Set();
  let total = 0;
  for (const r of reviews) {
    if (r.undone || r.mode !== mode || (words !== null && !words.has(r.word))) continue;
    total++;
    const key = localDayKey(r.at);
    const day = days[key] || (days[key] = Object.assign({}, _NO_ANSWERS));
    day.answers++;
    if (r.correct) day.right++;
    if (r.first) {
      day.first++;
      if (r.correct) day.firstRight++;
      if (isRetentionReview(r)) {
        const schedule = r.memory !== null && typeof r.memory === 'object' ? 'Adaptive' : 'Fixed';
        day[`due${schedule}`]++;
        if (r.correct) day[`due${schedule}Right`]++;
      }
    }
    day.ms += Math.max(0, Number(r.tookMs) || 0);
    utc.add(Math.floor(r.at / DAY_MS));
  }
  return { days: days, utcDays: [...utc].sort((a, b) => a - b), total: total };
}

const _NO_ANSWERS = Object.freeze({
  answers: 0, right: 0, ms: 0, first: 0, firstRight: 0, dueAdaptive: 0, dueAdaptiveRight: 0, dueFixed: 0, dueFixedRight: 0,
});

// The `count` local calendar days ending with the day of `nowMs`, oldest first, each with its figures
// (zeros for a day without answers). Steps by calendar date, so a day of 23 or 25 hours is one day.
function calendarDays(days, nowMs, count) {
  const today = new Date(nowMs);
  const list = [];
  for (let back = count - 1; back >= 0; back--) {
    const date = new Date(today.getFullYear(), today.getMonth(), today.getDate() - back);
    const key = localDayKey(date.getTime());
    list.push({ key: key, date: date, weekday: date.getDay(), ...(days[key] || _NO_ANSWERS) });
  }
  return list;
}

// The most UTC calendar days in a row with at least one counted answer.
function longestRunOfDays(utcDays) {
  let longest = 0;
  let run = 0;
  for (let i = 0; i < utcDays.length; i++) {
    run = i > 0 && utcDays[i] === utcDays[i - 1] + 1 ? run + 1 : 1;
    longest = Math.max(longest, run);
  }
  return longest;
}

// Reviews due on each of the next `count` learner's days (a day from 04:00 to 04:00, the one due
// rule of due-day.js): the first holds what is overdue or due today. Words without an entry, or with
// one never answered, are new cards, not reviews: counted apart. `entries` maps word → { lvl, next
// (seconds) } (progress entries, or card items with their progress); `words` lists the words to count.
function dueForecast(entries, words, nowMs, count) {
  const bars = new Array(count).fill(0);
  let newCards = 0;
  for (const word of words) {
    const entry = Object.prototype.hasOwnProperty.call(entries, word) ? entries[word] : null;
    const day = dueDayIndex(entry, nowMs);
    if (day === null) newCards++;
    else if (day < count) bars[Math.max(0, day)]++;
  }
  return { bars: bars, newCards: newCards };
}

// Right answers over the last `span` local days (today included); with `firstOnly` only a card's
// first answer in its session counts. { right, total }.
function rightShare(days, nowMs, span, firstOnly) {
  let right = 0;
  let total = 0;
  for (const day of calendarDays(days, nowMs, span)) {
    total += firstOnly ? day.first : day.answers;
    right += firstOnly ? day.firstRight : day.right;
  }
  return { right: right, total: total };
}

// The retention `schedule` ('adaptive' | 'fixed') gave over the last `span` local days (today
// included): { right, total } of the first answers that were reviews (isRetentionReview).
function retentionShare(days, nowMs, span, schedule) {
  const name = schedule === 'adaptive' ? 'dueAdaptive' : 'dueFixed';
  let right = 0;
  let total = 0;
  for (const day of calendarDays(days, nowMs, span)) {
    total += day[name] || 0;
    right += day[`${name}Right`] || 0;
  }
  return { right: right, total: total };
}
