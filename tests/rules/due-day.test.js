'use strict';
// The one due rule, in Berlin around the night the clocks go forward (2025-03-30): a card on a day's
// interval is due from 04:00 of its due day, a card in its minute steps at its exact time, a card
// never answered is new; what the overview counts and what an answer from an earlier day is.
process.env.TZ = 'Europe/Berlin';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./load.js');

const { get } = loadRules('schedule', 'session', 'due-day');
const { isDueNow, dueDayIndex, dueCounts, nextDueMs, dueFromEarlierDay } =
  get('({ isDueNow, dueDayIndex, dueCounts, nextDueMs, dueFromEarlierDay })');

const at = (iso) => Date.parse(iso);
const s = (iso) => at(iso) / 1000;

test('due now and the due day, for cards on a day\'s interval, in their minute steps, and new', () => {
  const cases = [
    // [what, card, now, due now, days from today]
    ['answered yesterday at 09:00:40, a session at 09:00', { lvl: 3, next: s('2025-03-28T09:00:40+01:00') }, '2025-03-28T09:00:00+01:00', true, 0],
    ['the same on the day the clocks go forward', { lvl: 3, next: s('2025-03-30T09:00:40+02:00') }, '2025-03-30T08:00:00+02:00', true, 0],
    ['due at 23:00 today', { lvl: 4, next: s('2025-03-28T23:00:00+01:00') }, '2025-03-28T10:00:00+01:00', true, 0],
    ['due at 01:00 after midnight: still today', { lvl: 5, next: s('2025-03-29T01:00:00+01:00') }, '2025-03-28T22:00:00+01:00', true, 0],
    ['due at 04:00 tomorrow', { lvl: 3, next: s('2025-03-29T04:00:00+01:00') }, '2025-03-28T22:00:00+01:00', false, 1],
    ['at 02:00 the day is still yesterday\'s: a card due at 10:00 is tomorrow\'s', { lvl: 3, next: s('2025-03-29T10:00:00+01:00') }, '2025-03-29T02:00:00+01:00', false, 1],
    ['overdue by three days', { lvl: 4, next: s('2025-03-25T12:00:00+01:00') }, '2025-03-28T12:00:00+01:00', true, -3],
    ['a minute step due in 30 seconds', { lvl: 1, next: s('2025-03-28T12:00:30+01:00') }, '2025-03-28T12:00:00+01:00', false, 0],
    ['a minute step due 30 seconds ago', { lvl: 2, next: s('2025-03-28T11:59:30+01:00') }, '2025-03-28T12:00:00+01:00', true, 0],
    ['missed, due at once', { lvl: 0, next: s('2025-03-28T11:00:00+01:00') }, '2025-03-28T12:00:00+01:00', true, 0],
    ['never answered', { lvl: 0, next: 0 }, '2025-03-28T12:00:00+01:00', false, null],
    ['no progress at all', {}, '2025-03-28T12:00:00+01:00', false, null],
  ];
  for (const [what, card, now, dueNow, day] of cases) {
    assert.deepEqual([isDueNow(card, at(now)), dueDayIndex(card, at(now))], [dueNow, day], what);
  }
});

test('a deck\'s counts take the progress entry where there is one; the next due moment', () => {
  const now = at('2025-03-28T12:00:00+01:00');
  const items = {
    overdue: { de: 'a' },
    tonight: { de: 'b' },
    step: { de: 'c' },
    tomorrow: { de: 'd' },
    fromFile: { de: 'e', lvl: 3, next: s('2025-03-27T09:00:00+01:00') },
    fresh: { de: 'f' },
    answeredNew: { de: 'g' },
  };
  const progress = {
    overdue: { lvl: 4, next: s('2025-03-20T09:00:00+01:00') },
    tonight: { lvl: 3, next: s('2025-03-28T21:00:00+01:00') },
    step: { lvl: 2, next: s('2025-03-28T12:05:00+01:00') },
    tomorrow: { lvl: 5, next: s('2025-03-29T09:00:00+01:00') },
    answeredNew: 'not an entry',
  };
  assert.deepEqual(JSON.parse(JSON.stringify(dueCounts(items, progress, now))), { dueToday: 4, newCards: 2 });
  assert.equal(nextDueMs({ a: progress.tomorrow, b: progress.step, c: {} }), at('2025-03-28T12:05:00+01:00'));
  assert.equal(nextDueMs({ a: progress.tomorrow }), at('2025-03-29T04:00:00+01:00'), 'a day card from 04:00');
  assert.equal(nextDueMs({ c: {} }), null);
});

test('an answer to a card due since an earlier day of the learner\'s, at the offset it was given at', () => {
  const cases = [
    // [what, review, from an earlier day]
    ['due yesterday', { at: at('2025-03-28T09:00:00+01:00'), levelBefore: 3, dueBefore: s('2025-03-27T09:00:00+01:00'), utcOffsetMin: 60 }, true],
    ['due this morning', { at: at('2025-03-28T19:00:00+01:00'), levelBefore: 3, dueBefore: s('2025-03-28T09:00:00+01:00'), utcOffsetMin: 60 }, false],
    ['due at 23:00, answered at 01:00: the same day', { at: at('2025-03-29T01:00:00+01:00'), levelBefore: 4, dueBefore: s('2025-03-28T23:00:00+01:00'), utcOffsetMin: 60 }, false],
    ['the same moments answered in New York, as its row says', { at: at('2025-03-28T14:00:00Z'), levelBefore: 3, dueBefore: s('2025-03-28T07:00:00Z'), utcOffsetMin: -240 }, true],
    ['a new card', { at: at('2025-03-28T09:00:00+01:00'), levelBefore: 0, dueBefore: 0, utcOffsetMin: 60 }, false],
    ['a row without its offset takes this machine\'s: 04:30 here is today', { at: at('2025-03-28T09:00:00+01:00'), levelBefore: 3, dueBefore: s('2025-03-28T04:30:00+01:00') }, false],
  ];
  for (const [what, review, earlier] of cases) assert.equal(dueFromEarlierDay(review), earlier, what);
});
