// Figures over time from the review log and the progress document, for the statistics pages: the
// answers of each local calendar day, the longest run of days with answers (UTC days, as the streak
// badge counts them), the reviews that fall due on each of the coming days, and the share of right
// answers. The log is first summed up by day (dayFigures; the desktop host answers the same shape
// from its own query, so a year of reviews never crosses the bridge one by one). Plain functions
// without the page; times in ms since the epoch unless named in seconds.
// Provides: localDayKey, dayFigures, calendarDays, longestRunOfDays, dueForecast, rightShare.
// Uses: due-day.js (DAY_MS, dueDayIndex).

function _pad(n) {
  return String(n).padStart(2, '0');
}

// "2026-03-29" for any moment of that day where the page runs.
function localDayKey(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${_pad(d.getMonth() + 1)}-${_pad(d.getDate())}`;
}

// The counted reviews (not undone, of `mode`, of a word in `words`, a Set, or every word for null),
// summed up: days maps a local day key to { answers, right, ms, first, firstRight } (ms: the time the
// learner took; first: a card's first answer in its session); utcDays lists the UTC day numbers
// (ms / DAY_MS) with answers, in order.
function dayFigures(reviews, mode, words) {
  const days = {};
  const utc = new Set();
  for (const r of reviews) {
    if (r.undone || r.mode !== mode || (words !== null && !words.has(r.word))) continue;
    const key = localDayKey(r.at);
    const day = days[key] || (days[key] = { answers: 0, right: 0, ms: 0, first: 0, firstRight: 0 });
    day.answers++;
    if (r.correct) day.right++;
    if (r.first) {
      day.first++;
      if (r.correct) day.firstRight++;
    }
    day.ms += Math.max(0, Number(r.tookMs) || 0);
    utc.add(Math.floor(r.at / DAY_MS));
  }
  return { days: days, utcDays: [...utc].sort((a, b) => a - b) };
}

const _NO_ANSWERS = { answers: 0, right: 0, ms: 0, first: 0, firstRight: 0 };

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
